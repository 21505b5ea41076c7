// tarnolex-weekly: the table of products: reductions, listings, and the
// mailer's files under their stable names.
#include "weeklyproducts.h"

#include "common.h"
#include "current.h"
#include "list.h"
#include "messages.h"
#include "reduct.h"
#include "textline.h"
#include "texts.h"
#include "weekly.h"
#include "weeklybinkd.h"
#include "weeklyrules.h"

#include <vector>

namespace tarnolex::weekly {

namespace {

// A decimal number of digits only, above 0; false when it is not one.
bool positive(const std::string& s, int& n)
{
    // Nine digits at most keep the value within an int (999999999 fits), so std::stoi cannot throw
    // out_of_range; the digit test also refuses a sign or leading blank, which stoi would take.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    n = std::stoi(s);
    // "000" is refused here while "007" passes as 7; n is written in both cases.
    return n != 0;
}

// -z ZONE.
bool readzone(const std::string& value, job& j)
{
    return positive(value, j.zone);
}

// -r ZONE:REGION.
bool readregion(const std::string& value, job& j)
{
    // Splits at the first colon: "2:33" gives zone 2 and region 33, and "2:3:4" is refused because
    // "3:4" is not all digits. A refused region can leave j.zone already set.
    std::size_t colon = value.find(':');
    return colon != std::string::npos && positive(value.substr(0, colon), j.zone) &&
           positive(value.substr(colon + 1), j.region);
}

// The day number of the current list, as its products carry it.
std::string today(const run& r)
{
    return threedigits(headerday(r.cur.first));
}

// The reductions: zone_N.DDD and reg_N.DDD, by the reducer.
int reducer(run& r, const job& j)
{
    umsg(texts::command, "-red");
    // The job is handed over in globals, since reduct() takes only the path. Both are set on each
    // call, so a -z job that follows a -r one does not keep its region.
    zone = j.zone;
    region = j.kind == 'r' ? j.region : 0;
    return reduct(r.curpath());
}

// A mailer's file: its stable name, or none this run.
std::string mailer(const run& r, const job& j)
{
    std::string name;
    mailerfile(r, j.kind, name);
    // The name comes back with nodepath in front, which output must not carry. An empty one is
    // returned as it is, because substr() past its end would throw.
    return name.empty() ? name : name.substr(r.nodepath.size());
}

// Fields follow the order of struct product. A row with takesvalue false has null read and
// badvalue, and dated may be null too, so test it before calling. For -r 2:33 on day 5, output
// gives "reg_33.005" and dated "reg_33".
const product table[] = {
    {'z', true, readzone, "zone invalide: ", [](const job& j) { return "-red -z " + std::to_string(j.zone); },
     [](const run& r, const job& j) { return "zone_" + std::to_string(j.zone) + "." + today(r); }, reducer,
     [](const job& j) { return "zone_" + std::to_string(j.zone); }},
    {'r', true, readregion, "region invalide (ZONE:REGION): ",
     [](const job& j) { return "-red -z " + std::to_string(j.zone) + " -r " + std::to_string(j.region); },
     [](const run& r, const job& j) { return "reg_" + std::to_string(j.region) + "." + today(r); }, reducer,
     [](const job& j) { return "reg_" + std::to_string(j.region); }},
    {'l', false, nullptr, nullptr, [](const job&) { return std::string("-lis"); },
     [](const run& r, const job&) { return dotstem(r.cur.name) + "asc"; },
     [](run& r, const job&) {
         umsg(texts::command, "-lis");
         return mklis(r.curpath());
     },
     nullptr},
    {'a', false, nullptr, nullptr, [](const job&) { return std::string("-ans"); },
     [](const run& r, const job&) { return dotstem(r.cur.name) + "ans"; },
     [](run& r, const job&) {
         umsg(texts::command, "-ans");
         return mkans(r.curpath());
     },
     nullptr},
    {'b', false, nullptr, nullptr, [](const job&) { return std::string("-bnk"); }, mailer,
     [](run& r, const job&) { return binkdproduct(r); }, nullptr},
    {'c', false, nullptr, nullptr, [](const job&) { return std::string("-chg"); }, mailer,
     [](run& r, const job&) { return changesproduct(r); }, nullptr},
    {'j', false, nullptr, nullptr, [](const job&) { return std::string("-exp json"); }, mailer,
     [](run& r, const job&) { return jsonproduct(r); }, nullptr},
};

}  // namespace

const product* productof(char option)
{
    // The pointer is into the static table and stays valid. produce() and asked() use it without a
    // test, so a job's kind must be a letter found here.
    for (const product& p : table) {
        if (p.option == option) {
            return &p;
        }
    }
    return nullptr;
}

std::string productoptions()
{
    std::string letters;
    for (const product& p : table) {
        letters += p.option;
        // The colon tells getopt that the letter before it takes an argument; the rows as they
        // stand give "z:r:labcj".
        if (p.takesvalue) {
            letters += ':';
        }
    }
    return letters;
}

}  // namespace tarnolex::weekly
