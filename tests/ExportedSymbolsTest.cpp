// Reads the dynamic symbol table of the built library: only the C interface
// may be exported.
#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Returns the whole file as bytes, or an empty vector when it cannot be read, which the test
// checks.
std::vector<unsigned char> readBinary(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points into the image at offset, and throws when a T placed there would run past the end.
template <typename T>
const T* at(const std::vector<unsigned char>& image, std::size_t offset)
{
    if (offset + sizeof(T) > image.size())
        throw std::runtime_error("truncated ELF file");
    return reinterpret_cast<const T*>(image.data() + offset);
}

// Names of the defined symbols of .dynsym with global or weak binding.
std::set<std::string> exportedSymbols(const std::vector<unsigned char>& image)
{
    // Only 64-bit ELF is read: the magic bytes and the class are checked before any section is
    // touched.
    const auto* header = at<Elf64_Ehdr>(image, 0);
    if (std::string(reinterpret_cast<const char*>(header->e_ident), 4) != ELFMAG ||
        header->e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");

    std::set<std::string> names;
    for (int i = 0; i < header->e_shnum; ++i) {
        const auto* section = at<Elf64_Shdr>(image, header->e_shoff + i * sizeof(Elf64_Shdr));
        if (section->sh_type != SHT_DYNSYM)
            continue;
        // The sh_link of a dynamic symbol table names the section that holds its symbol names.
        const auto* strings = at<Elf64_Shdr>(image, header->e_shoff + section->sh_link * sizeof(Elf64_Shdr));
        // Entry 0 of a symbol table is the reserved null symbol, so the loop starts at 1.
        for (std::size_t s = 1; s < section->sh_size / sizeof(Elf64_Sym); ++s) {
            const auto* symbol = at<Elf64_Sym>(image, section->sh_offset + s * sizeof(Elf64_Sym));
            const int binding = ELF64_ST_BIND(symbol->st_info);
            // Undefined symbols are imports and local ones are not visible outside, so only
            // defined global or weak symbols count as exported.
            if (symbol->st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.insert(at<char>(image, strings->sh_offset + symbol->st_name));
        }
    }
    return names;
}

bool isPublicName(const std::string& name)
{
    // rfind from position 0 can only match at the start, so this is a prefix test.
    return name.rfind("kvn_", 0) == 0 || name.rfind("ash_", 0) == 0;
}

std::string publicHeader(const char* name)
{
    // A header that cannot be opened yields an empty text, which declaredFunctions reports.
    std::ifstream in(std::string(KORVANE_INCLUDE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every function the public headers declare.
std::set<std::string> declaredFunctions()
{
    std::set<std::string> names;
    // Matches an export macro, then anything except ; or (, then a kvn_ or ash_ name followed by
    // (. Group 2 is the name.
    const std::regex declaration(R"((KVN_API|ASH_API)[^;(]*\b((kvn|ash)_\w+)\s*\()");
    for (const char* header : {"KorvaneSDK.h", "KorvaneSDKExperimental.h", "KorvaneASH.h"}) {
        const std::string source = publicHeader(header);
        EXPECT_FALSE(source.empty()) << header;
        for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it)
            names.insert((*it)[2]);
    }
    return names;
}

} // namespace

// The check runs both ways: nothing is exported outside the public prefixes, and every declared
// function is exported.
TEST(ExportedSymbols, OnlyTheCInterfaceIsExported)
{
    const auto image = readBinary(KORVANE_LIBRARY_PATH);
    ASSERT_FALSE(image.empty()) << KORVANE_LIBRARY_PATH;
    const auto names = exportedSymbols(image);

    for (const auto& name : names)
        EXPECT_TRUE(isPublicName(name)) << "exported: " << name;

    const auto declared = declaredFunctions();
    // Guards against a regex that silently matches nothing.
    EXPECT_GT(declared.size(), 45u);
    for (const auto& name : declared)
        EXPECT_TRUE(names.count(name)) << "declared but not exported: " << name;

    // The whole audio-to-haptics interface, declared and exported.
    std::vector<std::string> ash = {
        "ash_create", "ash_free", "ash_last_error", "ash_reset", "ash_get_chunk_size", "ash_get_sample_rate",
        "ash_get_channel_count", "ash_get_buffer_type", "ash_get_compute_type", "ash_get_preset", "ash_set_preset",
        "ash_get_haptic_token_size", "ash_buffer_type_to_str", "ash_compute_type_to_str", "ash_preset_to_str",
        "ash_error_to_str", "ash_version_major", "ash_version_minor", "ash_version_micro", "ash_version_string",
        "ash_version_details"};
    // Four sample types for each of three calls add 12 names to the 21 listed, 33 in all.
    for (const char* type : {"int16", "int32", "float", "double"})
        for (const char* call : {"ash_process_", "ash_compute_haptic_token_", "ash_generate_"})
            ash.push_back(std::string(call) + type);
    for (const auto& name : ash) {
        EXPECT_TRUE(declared.count(name)) << "not declared: " << name;
        EXPECT_TRUE(names.count(name)) << "not exported: " << name;
    }
}

// The header's version macros name the library this build makes, whose file
// name ends in the project's version: libKorvaneSDK.so.MAJOR.MINOR.PATCH.
TEST(ExportedSymbols, VersionMacrosMatchTheLibraryFile)
{
    const std::string header = publicHeader("KorvaneSDK.h");
    std::string version;
    for (const char* part : {"MAJOR", "MINOR", "PATCH"}) {
        // The define must stand on its own line, with one space before the digits.
        const std::regex define(std::string(R"(\n#define KVN_VERSION_)") + part + R"( (\d+)\n)");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(header, match, define)) << part;
        // The parts are joined with dots, so 3, 0 and 7 give 3.0.7.
        version += (version.empty() ? "" : ".") + match[1].str();
    }
    const std::string library = KORVANE_LIBRARY_PATH;
    EXPECT_TRUE(library.ends_with(".so." + version)) << library << " vs " << version;
}
