// tarnolex-weekly's check of tarnolex.cfg: the tokens the reader ignores or
// obeys where its writer likely meant otherwise, said once a run.
#include "weeklycfg.h"

#include "config.h"
#include "names.h"
#include "textline.h"

#include <algorithm>

namespace tarnolex::weekly {

namespace {

// The edit distance of two words, an exchange of neighbours counting as one,
// or 3 when it is more than 2.
int distance(const std::string& a, const std::string& b)
{
    if (a.size() > b.size() + 2 || b.size() > a.size() + 2) {
        return 3;
    }
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = static_cast<int>(i + j);
                continue;
            }
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return std::min(d[a.size()][b.size()], 3);
}

// One token and the line it is on.
struct token {
    std::string text;
    int line;
};

// The tokens of the text as the reader splits them (after a byte-order mark).
std::vector<token> tokens(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<token> out;
    int line = 1;
    for (std::size_t i = 0; i < text.size();) {
        if (isblankc(text[i])) {
            line += text[i++] == '\n';
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !isblankc(text[end])) {
            ++end;
        }
        out.push_back({std::string(text.substr(i, end - i)), line});
        i = end;
    }
    return out;
}

// The remark on a token in a keyword's place; empty for none. `remark`: a
// '#' token stands before it on its line.
std::string remarkon(const token& t, const std::string& low, bool remark, bool known)
{
    std::string at = "tarnolex.cfg ligne " + std::to_string(t.line) + ": ";
    if (known) {
        return remark ? at + t.text + " apres un # est lu quand meme (collez-le au #: #" + low + ")" : "";
    }
    if (remark || low[0] == '#') {
        return "";
    }
    for (const cfgword& w : cfgwords()) {
        if (distance(low, w.name) <= 2) {
            return at + t.text + " n'est pas un mot-cle, ignore (" + w.name + " ?)";
        }
    }
    return "";
}

}  // namespace

std::vector<std::string> cfgremarks(std::string_view text)
{
    std::vector<std::string> said;
    std::vector<token> ts = tokens(text);
    int remarkline = 0;  // the line of the last '#' token
    for (std::size_t i = 0; i < ts.size(); ++i) {
        std::string low = ts[i].text;
        strlow(low);
        bool remark = remarkline == ts[i].line;
        if (low[0] == '#') {
            remarkline = ts[i].line;
        }
        const std::vector<cfgword> words = cfgwords();
        auto w = std::find_if(words.begin(), words.end(), [&](const cfgword& k) { return k.name == low; });
        std::string r = remarkon(ts[i], low, remark, w != words.end());
        if (!r.empty()) {
            said.push_back(r);
        }
        if (w != words.end() && w->value) {
            ++i;  // its value, never read as a keyword
        }
    }
    return said;
}

}  // namespace tarnolex::weekly
