// The message texts that the tests expect, each spelled once: a run's
// expected console and log are built from these names and the details of the
// case. They are copied here, not taken from the program, so that a text the
// program changes by mistake fails the tests.
#ifndef TARNOLEX_EXPECTED_H
#define TARNOLEX_EXPECTED_H

#include <string>

namespace expected {

// ---- tarnolex ----------------------------------------------------------------

// Every command, and its failures of the files and the memory.
inline const std::string command = "Commande";
inline const std::string badparams = "Mauvais format des parametres !";
inline const std::string seedoc = "(voir TARNOLEX.DOC)";
inline const std::string cantopen = "Erreur a l'ouverture de la nodelist:";
inline const std::string cantopenlist = "Erreur a l'ouverture de la nodelist :";
inline const std::string cantopendiff = "Erreur a l'ouverture de la nodediff:";
inline const std::string cantopencfg = "Erreur a l'ouverture de la configuration:";
inline const std::string cantread = "Erreur de lecture du fichier:";
inline const std::string cantreadcfg = "Erreur de lecture de la configuration:";
inline const std::string cantwrite = "Erreur d'ecriture du fichier:";
inline const std::string nomemory = "Memoire insuffisante";
inline const std::string nodaynumber = "Numero de jour absent du nom:";

// -diff and -ver.
inline const std::string samenumber = "Nodediff et Nodelist ont le meme numero:";
inline const std::string baddiff = "Nodediff incomplete ou incorrecte:";
inline const std::string mismatch = "Nodediff et Nodelist ne se correspondent pas";
inline const std::string generating = "Generation de la nodelist:";
inline const std::string pleasewait = "Veuillez patienter...";
inline const std::string verifying = "Verification du fichier";
inline const std::string crcok = "Test CRC Ok";
inline const std::string badcrc = "Mauvais CRC";

// The listings and the reduced lists.
inline const std::string badheader = "Entete de nodelist invalide:";
inline const std::string nozone = "Zone absente de la nodelist:";
inline const std::string noregion = "Region absente de la nodelist:";
inline const std::string asciihead = "*** Nodelist ASCII extraite par Tarnolex ***\n";
inline const std::string ansihead = "\033[1;33;44m*** Nodelist ANSI extraite par Tarnolex ***\n";

// -find, -exp and -chk.
inline const std::string searching = "Recherche dans la nodelist:";
inline const std::string nomatch = "Aucun noeud ne correspond a:";
inline const std::string nothingtofind = "Rien a chercher:";
inline const std::string nodesfound = "Noeuds trouves:";
inline const std::string csvexport = "Generation de l'export CSV";
inline const std::string jsonexport = "Generation de l'export JSON";
inline const std::string exported = "Noeuds exportes:";
inline const std::string nolistinpath = "Aucune nodelist n'a ete trouvee dans nodepath:";
inline const std::string checking = "Controle de la nodelist:";
inline const std::string checked = "Controle termine:";
inline const std::string unknownflag = "drapeau inconnu: ";
inline const std::string inaport = "port colle a INA: ";
inline const std::string inaproto = "protocole ou texte colle a INA: ";
inline const std::string dnsonly = "hote a trouver par le DNS seul: ";
inline const std::string seennet = "reseau deja vu: ";
// -chk's note of a line longer than a nodelist allows.
inline std::string longline(int size)
{
    return "ligne de " + std::to_string(size) + " caracteres (157 au plus)";
}

// -bnk and -chg; an interrupted run.
inline const std::string binkdlines = "Generation des lignes node de binkd";
inline const std::string binkpnodes = "Noeuds joignables par binkp:";
inline const std::string nobinkdlist = "Aucune nodelist pour binkd n'a ete trouvee";
inline const std::string nonetwork = "Pas de reseau dans l'en-tete, donnez le domaine binkd:";
inline const std::string baddomain = "Domaine binkd invalide:";
inline const std::string badhost = "hote inutilisable par binkd, ignore: ";
inline const std::string changesfile = "Generation du fichier des changements";
inline const std::string twolists = "Deux nodelists attendues:";
inline const std::string chgusage = "-chg [json] ANCIENNE NOUVELLE";
inline const std::string interrupted = "Execution interrompue:";

// ---- tarnolex-weekly --------------------------------------------------------

// The beginning of each of its lines.
inline const std::string runner = "tarnolex-weekly: ";

// What it did and would do.
inline const std::string current = "nodelist courante: ";
inline const std::string extracted = "extrait: ";
inline const std::string copied = "copie: ";
inline const std::string installed = "installe: ";
inline const std::string applied = "applique: ";
inline const std::string kept = "gardee: ";
inline const std::string retired = "retire: ";
inline const std::string removed = "supprime: ";
inline const std::string arrival = "arrivee: ";
inline const std::string wouldapply = "appliquerait: ";
inline const std::string wouldmake = "ferait: ";
inline const std::string wouldretire = "rangerait: ";
inline const std::string wouldrun = "lancerait: ";

// What went wrong.
inline const std::string notapplied = "nodediff non appliquee: ";
inline const std::string expects = "elle attend: ";
inline const std::string lfonly = "fins de ligne differentes: LF seul dans ";
inline const std::string differentfull = "nodelist complete differente de celle qu'a faite la nodediff: ";
// An archive without the file it should bring ("nodediff").
inline std::string nomember(const std::string& base)
{
    return "pas de " + base + ".NNN dans l'archive";
}
inline const std::string noheader = "pas d'en-tete de nodelist";
inline const std::string neither = "ni nodelist ni nodediff, ignore: ";
inline const std::string notregular = "pas un fichier ordinaire";
inline const std::string adiff = "une nodediff";
inline const std::string alist = "une nodelist";
inline const std::string toobig = "trop gros pour ";
// What a file too large for what it should be has at most ("une nodediff").
inline std::string atmost(const std::string& what, long long limit)
{
    return what + " en a au plus " + std::to_string(limit);
}
inline const std::string cantreadarchive = "archive illisible";
inline const std::string cantreadinbound = "repertoire d'arrivee illisible: ";
inline const std::string cantwritein = "impossible d'ecrire dans ";
inline const std::string stoppedat = "extraction arretee a ";
inline const std::string stoppedafter = "arrete apres ";
// A command of tarnolex that failed, with its arguments.
inline std::string failed(const std::string& command, const std::string& args)
{
    return "tarnolex " + command + " " + args + " a echoue (statut 255)";
}
inline const std::string progfailed = "programme en echec: ";
inline const std::string notpacked = "archive non faite: ";
inline const std::string nolist = "aucune nodelist ";
inline const std::string badday = "date impossible: ";
inline const std::string stale = "nodelist trop ancienne: ";
inline const std::string future = "nodelist datee dans le futur: ";
inline const std::string lastarrival = "derniere arrivee: ";
inline const std::string cfgline = "tarnolex.cfg ligne ";
inline const std::string nolock = "verrou impossible";
inline const std::string nolog = "journal impossible";
inline const std::string symlinked = "lien symbolique";
inline const std::string othernet = "d'un autre reseau, ignoree: ";
inline const std::string startswith = "commence par: ";
inline const std::string endstatus = "fin, statut ";
inline const std::string exitcodes = "codes de sortie :\n";

}  // namespace expected

#endif
