// Tarnolex: the message texts said in more than one place, each spelled once
// here so that changing one is one edit. Batch files and the manual rely on
// them to the byte.
#ifndef TARNOLEX_TEXTS_H
#define TARNOLEX_TEXTS_H

#include <cstdint>
#include <string>

namespace tarnolex::texts {

// ---- tarnolex ----------------------------------------------------------------

// The first message of a command, before its option: "Commande -diff".
inline constexpr char command[] = "Commande";
inline constexpr char badparams[] = "Mauvais format des parametres !";
inline constexpr char seedoc[] = "(voir TARNOLEX.DOC)";
inline constexpr char cantopen[] = "Erreur a l'ouverture de la nodelist:";
inline constexpr char cantread[] = "Erreur de lecture du fichier:";
inline constexpr char cantreadcfg[] = "Erreur de lecture de la configuration:";
inline constexpr char nomemory[] = "Memoire insuffisante";
inline constexpr char sameresult[] = "Resultat et nodelist sont le meme fichier:";
inline constexpr char nodaynumber[] = "Numero de jour absent du nom:";
inline constexpr char verifying[] = "Verification du fichier";
inline constexpr char crcok[] = "Test CRC Ok";
inline constexpr char badcrc[] = "Mauvais CRC";
// -chk's finding of an address that an earlier line has.
inline constexpr char seenaddress[] = "adresse deja vue: ";

// -chk's finding of a line longer than a nodelist allows.
inline std::string longline(std::size_t size)
{
    return "ligne de " + std::to_string(size) + " caracteres (157 au plus)";
}

// An extraction stopped at its limit of bytes.
inline std::string stoppedat(std::int64_t limit)
{
    return "extraction arretee a " + std::to_string(limit) + " octets";
}

// A program ended by its time limit, after its name.
inline std::string stoppedafter(long long seconds)
{
    return "arrete apres " + std::to_string(seconds) + " secondes (-t)";
}

// ---- tarnolex-weekly ---------------------------------------------------------

// What each of the runner's lines begins with, before a blank and its text.
inline constexpr char runner[] = "tarnolex-weekly:";

inline constexpr char cantreaddir[] = "repertoire illisible: ";
inline constexpr char cantreadinbound[] = "repertoire d'arrivee illisible: ";
inline constexpr char cantreadfile[] = "fichier illisible: ";
inline constexpr char cantreadarchive[] = "archive illisible";
inline constexpr char cantwritein[] = "impossible d'ecrire dans ";
inline constexpr char progfailed[] = "programme en echec: ";

// A command of the library that failed (its status 255), with its arguments.
inline std::string failed(const std::string& command, const std::string& args)
{
    return "tarnolex " + command + " " + args + " a echoue (statut 255)";
}

// A file moved into the old/ directory beside it.
inline std::string retired(const std::string& file, const std::string& old)
{
    return "retire: " + file + " -> " + old;
}

// A file that could not be moved into its old/ directory (the reason follows).
inline std::string notretired(const std::string& file, const std::string& old)
{
    return "impossible de ranger " + file + " dans " + old;
}

// The dry run's file that a run would move into old/.
inline std::string wouldretire(const std::string& what)
{
    return "rangerait: " + what;
}

// No list of this name in the directory.
inline std::string nolist(const std::string& name, const std::string& dir)
{
    return "aucune nodelist " + name + " dans " + dir;
}

// A file too large or an archive's member too large for what it should be.
inline std::string atmost(const std::string& what, std::int64_t limit)
{
    return what + " en a au plus " + std::to_string(limit);
}

}  // namespace tarnolex::texts

#endif
