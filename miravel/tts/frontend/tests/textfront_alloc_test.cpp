// Running out of memory: the text front hands out the client's text unrewritten, and a mouth table
// keeps the rows it could read. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "miravel/tts/frontend/mouth.h"
#include "miravel/tts/frontend/textfront.h"

namespace {
// While set, every allocation of at least this many bytes fails.
std::atomic<std::size_t> failFrom{0};

// A limit of 0 lets every request through; otherwise a request of exactly the limit fails too.
void* allocate(std::size_t n)
{
    const std::size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit)
        return nullptr;
    // malloc(0) may return null, which operator new would take for exhaustion, so an empty request
    // asks for one byte.
    return std::malloc(n ? n : 1);
}

// Limits the failures to one scope. The destructor sets 0 rather than the previous limit, so an
// inner guard would also end an outer one.
struct FailLargeAllocations {
    explicit FailLargeAllocations(std::size_t bytes) { failFrom = bytes; }
    ~FailLargeAllocations() { failFrom = 0; }
};
}  // namespace

void* operator new(std::size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
// Every form of new gets its memory from std::malloc, so every form of delete must give it back
// with std::free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace miravel::tts {
namespace {

struct Host : TextFrontHost {
    void addTextToEngine(std::string_view) override {}
    void flushPendingText() override {}
};

TEST(OutOfMemory, TextFrontHandsOutTheTextUnrewritten)
{
    Host host;
    TextFront front(host);
    std::string text(20000, 'a');
    text[5] = '|';
    text[6] = '\t';
    front.addText(text.data(), text.size(), 0);
    const char* out = nullptr;
    long n = 0;
    {
        // The 20000-byte text already exists here, so making it cannot fail; within takeText,
        // requests below 10000 bytes still succeed.
        FailLargeAllocations fail(10000);
        n = front.takeText(&out, false);
    }
    EXPECT_EQ(n, 20000);
    // Equal pointers, not just equal text, show that the client's own buffer came back instead of
    // a copy.
    EXPECT_EQ(out, text.data());
    EXPECT_FALSE(front.holdsText());
    EXPECT_EQ(front.takeText(&out, false), 0);
}

TEST(OutOfMemory, MouthTableKeepsTheRowsReadSoFarSorted)
{
    std::size_t size = 0;
    std::vector<std::int32_t> codes;
    {
        FailLargeAllocations fail(sizeof(MouthRow) * 8);
        const MouthTable table(IniReader(), makeLanguageRecord(65536));
        size = table.size();
        for (const MouthRow& row : table.rows()) {
            // Comparing addresses also rules out duplicate codes, since find could return only one
            // of the two rows.
            EXPECT_EQ(table.find(row.code), &row);
            // The guard is still active, so this vector's own growth must stay below the limit or
            // push_back throws.
            codes.push_back(row.code);
        }
    }
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 44u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

}  // namespace
}  // namespace miravel::tts
