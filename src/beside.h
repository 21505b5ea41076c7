// Tarnolex: the start of a product written beside its nodelist (a listing,
// a reduction): the list opened, the result named and announced, refused
// when it is the list itself, and its writer created.
#ifndef TARNOLEX_BESIDE_H
#define TARNOLEX_BESIDE_H

#include "linereader.h"
#include "outfile.h"

#include <functional>
#include <string>

namespace tarnolex {

// Opens the nodelist for a product: 0, or -1 after "Erreur a l'ouverture de
// la nodelist:" and the system's text.
int openlist(const std::string& path, linereader& in);
// Announces the result named in nnod with `report`; -1 after "Resultat et
// nodelist sont le meme fichier:" when it is the open list itself.
int announce(const std::string& path, const linereader& in, const char* report);
// The whole start: openlist, `name` (which sets nnod; -1 after its own
// message), announce, then the result's writer created; 0 or -1.
int startproduct(const std::string& path, linereader& in, const std::function<int()>& name, const char* report,
                 outfile& out);

}  // namespace tarnolex

#endif
