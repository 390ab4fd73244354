// libFuzzer target for the document reader: any bytes at all must give a document or a refusal,
// never a crash, and never an allocation larger than the file itself (a count in the file is a
// claim, not a size to trust). A document that is read must also survive being written and read
// again unchanged.

#include "app/document/DocumentFormat.h"
#include "tests/support/FuzzAllocations.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// Instruments have at most a few hundred parameters; the reader keeps only the instrument's own.
constexpr int kParameterLimit = 256;
// Room for the kept parameter values and the names' small-string bookkeeping.
constexpr std::size_t kAllocationSlack = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::watchAllocations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<StandaloneDocument> document;
    const std::size_t largestAllocation =
        fuzzsupport::largestAllocationOf([&] { document = decodeDocument(bytes, {}, kParameterLimit); });
    if (largestAllocation > size + kAllocationSlack) {
        std::fprintf(stderr, "allocation of %zu bytes while reading %zu bytes\n", largestAllocation, size);
        std::abort();
    }
    if (!document) return 0;

    const std::string written = encodeDocument(*document);
    const auto reread = decodeDocument(written, {}, kParameterLimit);
    if (!reread || encodeDocument(*reread) != written) {
        std::fprintf(stderr, "a document read from the input does not read back as written\n");
        std::abort();
    }
    return 0;
}
