// Fuzz target: the archive reader on random bytes, through libarchive (ZIP,
// 7z, RAR, LHA: the kind the signature shows, else one chosen by the size).
// Whatever the bytes, open() gives 0, 2 or 7; a member found is base.NNN;
// read() never gives more than the limit, and once it has failed it fails.
#include "fuzzutil.h"
#include "unpack.h"

#include <sys/mman.h>

namespace {

constexpr std::int64_t limit = 1 << 20;

}  // namespace

// A request the allocator cannot meet fails as the system's malloc does.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnolex;
    int fd = ::memfd_create("archive", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    for (std::size_t at = 0; at < size;) {
        ssize_t k = ::write(fd, data + at, size - at);
        FUZZ_CHECK(k > 0);
        at += static_cast<std::size_t>(k);
    }
    archkind kind = signature(data, size);
    if (kind == archkind::none || kind == archkind::arc || kind == archkind::arj) {
        const archkind read[] = {archkind::zip, archkind::sevenz, archkind::rar, archkind::lha};
        kind = read[size % 4];
    }
    {
        member m;
        int status = m.open(fd, kind, "nodediff", "", limit);
        FUZZ_CHECK(status == 0 || status == 2 || status == 7);
        FUZZ_CHECK((status == 7) == !m.why().empty());
        int day;
        FUZZ_CHECK(status != 0 || wanted(m.name(), "nodediff", day));
        std::vector<char> buf(4096);
        std::int64_t got = 0;
        long k = 0;
        while (status == 0 && (k = m.read(buf.data(), buf.size())) > 0) {
            got += k;
            FUZZ_CHECK(got <= limit);
        }
        FUZZ_CHECK(k == 0 || (m.read(buf.data(), buf.size()) == -1 && !m.why().empty()));
    }
    ::close(fd);
    return 0;
}
