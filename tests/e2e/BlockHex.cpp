// Prints a configuration block of the sample providers in hex, as the job file tool's JSON holds
// it, written by the samples' own block writer:
//   BlockHex TAG [n:NUMBER | t:TEXT]...
// TAG is the block's four letters; then each number and text in the order the provider reads them.
// The texts come in the ANSI code page, as the command line brings them.
#include "samples/providers/common/Blocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

uint32_t TagOf(const char *letters)
{
    uint32_t tag = 0;
    std::memcpy(&tag, letters, sizeof tag);
    return tag;
}

bool Add(samples::TBlockWriter &block, const char *item)
{
    if (std::strncmp(item, "n:", 2) == 0)
        block.Number(static_cast<uint32_t>(std::strtoul(item + 2, nullptr, 10)));
    else if (std::strncmp(item, "t:", 2) == 0)
        block.Text(item + 2);
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strlen(argv[1]) != 4) {
        std::fprintf(stderr, "usage: BlockHex TAG [n:NUMBER | t:TEXT]...\n");
        return 2;
    }
    samples::TBlockWriter block(TagOf(argv[1]));
    for (int i = 2; i < argc; ++i)
        if (!Add(block, argv[i])) {
            std::fprintf(stderr, "BlockHex: %s is neither n:NUMBER nor t:TEXT\n", argv[i]);
            return 2;
        }
    int32_t size = 0;
    const auto *bytes = static_cast<const unsigned char *>(block.NewBlock(size));
    if (!bytes)
        return 1;
    for (int32_t i = 0; i < size; ++i)
        std::printf("%02x", bytes[i]);
    std::printf("\n");
    GlobalFree(const_cast<unsigned char *>(bytes));
    return 0;
}
