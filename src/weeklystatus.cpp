// tarnolex-weekly: the table of exit statuses and the choice at the end.
#include "weeklystatus.h"

namespace tarnolex::weekly {

const statusrow statuses[10] = {
    {status::ok, "tout s'est bien passe (aussi : rien de nouveau)"},
    {status::refused, "ligne de commande, configuration, repertoire, verrou ou ecriture impossible"},
    {status::update, "une nodediff n'a pas pu etre appliquee"},
    {status::badcrc, "mauvais CRC de la nodelist courante, ou d'une nodelist complete arrivee"},
    {status::product, "une reduction, une liste, une archive ou un programme de -x a echoue"},
    {status::nolist, "aucune nodelist, ni complete a l'arrivee"},
    {status::busy, "une autre execution est en cours"},
    {status::unreadable, "une arrivee n'a pas pu etre lue"},
    {status::unmatched, "une nodediff ne correspond a aucune nodelist, ou une nodelist complete la contredit"},
    {status::stale, "la nodelist courante a plus de -s jours (ou est datee dans le futur)"},
};

const status atend[6] = {status::update,    status::product,    status::badcrc,
                         status::unmatched, status::unreadable, status::stale};

status endstatus::end() const
{
    for (status s : atend) {
        if (has(s)) {
            return s;
        }
    }
    return status::ok;
}

// "codes de sortie :", "  N  text" for each, then the order in which the end
// of a run chooses.
std::string statushelp()
{
    std::string text = "codes de sortie :\n";
    for (const statusrow& row : statuses) {
        text += "  " + std::to_string(number(row.code)) + "  " + row.text + "\n";
    }
    text += "  a la fin, le premier de :";
    for (status s : atend) {
        text += " " + std::to_string(number(s));
    }
    return text + "\n";
}

}  // namespace tarnolex::weekly
