// Tarnolex: the atomic result writer.
#ifndef TARNOLEX_OUTFILE_H
#define TARNOLEX_OUTFILE_H

#include "linereader.h"
#include "syncer.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnolex {

// Sweeps a directory before a writer creates its temporary there, each
// removal reported ("Fichier temporaire abandonne supprime:" and the path).
void sweepsaid(const std::string& dir);

// A result file written whole or not at all: a temporary ".tarnolex-" file in
// the destination directory, renamed over the final name by commit(). The
// temporary is locked (flock) from its creation to its rename or removal, so
// that create() can tell the abandoned temporaries of its directory, which it
// removes ("Fichier temporaire abandonne supprime:"), from those of running
// writers. Its writeback starts every few MiB, and a syncer flushes it to the
// disk meanwhile, so that commit() waits little.
class outfile {
public:
    outfile() = default;
    ~outfile();
    outfile(const outfile&) = delete;
    outfile& operator=(const outfile&) = delete;
    // Creates the temporary file for `path`; 0, or -1 after
    // "Erreur a l'ouverture de la nodelist:" with the system's text.
    int create(const std::string& path);
    void write(std::string_view data);
    // Writes everything buffered; 0, or -1 after "Erreur d'ecriture du fichier:".
    int flush();
    // Overwrites bytes at an offset of the flushed file; 0 or -1 as flush().
    int patch(long offset, std::string_view data);
    // Flushes, syncs, closes and renames into place; 0 or -1 (nothing left behind).
    // With `keepsame`, a result whose bytes are those of the file already under
    // its final name is dropped instead, and that file is left as it is.
    int commit();
    // Whether commit() left the existing file in place (it held the same bytes).
    bool unchanged() const { return same; }
    // Off by default: every result replaces its file.
    static bool keepsame;
    // The errno of the last failure of any result writer, and the final name
    // of its file, kept until the caller clears them: 0 and "" when none.
    static int lasterr;
    static std::string lastpath;
    const std::string& tmpname() const { return tmp; }
    // The name the file takes at commit().
    const std::string& finalname() const { return final; }

private:
    int maketemp(const std::string& dir);
    int put(const char* p, std::size_t n);
    int refused(int err);
    int fail(int err);
    void discard();
    int fdesc = -1;
    int err = 0;
    int slot = -1;  // the registry entry that holds tmp
    std::string tmp, final;
    pagebuf buf;
    std::size_t used = 0;
    std::size_t written = 0, flushed = 0;  // bytes in the file; those sent to writeback
    bool same = false;
    syncer sync;
};

}  // namespace tarnolex

#endif
