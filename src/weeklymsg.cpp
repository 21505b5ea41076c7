// tarnolex-weekly: the run's report lines and problems, and the library's
// console lines held while a step runs.
#include "weeklymsg.h"

#include "messages.h"
#include "texts.h"
#include "weeklystatus.h"

namespace tarnolex::weekly {

void say(const std::string& text)
{
    umsgto(stdout, texts::runner, text);
}

void warn(const std::string& text)
{
    umsgto(stderr, texts::runner, text);
}

void fail(status code, const std::string& text)
{
    warn(text);
    throw stop{code};
}

held::held() : before(heldconsole)
{
    heldconsole = &text;
}

held::~held()
{
    if (holding) {
        heldconsole = before;
    }
}

void held::release(std::FILE* to)
{
    if (holding) {
        heldconsole = before;
        holding = false;
        conwrite(to, text);
    }
}

}  // namespace tarnolex::weekly
