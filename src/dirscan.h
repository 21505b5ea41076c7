// Tarnolex: the directory scan, one lower-cased entry at a time.
#ifndef TARNOLEX_DIRSCAN_H
#define TARNOLEX_DIRSCAN_H

#include <string>

namespace tarnolex {

// Directory scan: (dir, name) opens and delivers the first entry, (nullptr, name)
// the next one, (nullptr, nullptr) closes; the empty name marks the end.
void lookfor(const std::string* dir, std::string* name);
// How the last scan ended: 0 at the directory's end (a directory that does not
// exist or cannot be opened has no entries), -1 after "Erreur de lecture du
// fichier:" and the directory when reading it failed: a scan cut short by a
// failure is never taken for the whole directory.
int scanend();

}  // namespace tarnolex

#endif
