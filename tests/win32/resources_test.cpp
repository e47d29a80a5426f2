/*
 * Reads back the host's resources that are linked into this test program and checks them: icon
 * group 101 and every image it lists, the manifest, and the version block. Resource returns raw
 * bytes from the running module. The icon test copies those bytes into packed structures that
 * mirror the group layout, then checks each image either as a PNG header or as a bitmap header
 * with its pixels. The VersionInformation fixture loads the module's version block in SetUp for
 * each test, and its Query and Text helpers look items up in that block.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// This program carries the host's resource script, so it reads the host's resources back.
namespace bexel {
namespace {

// Returns the bytes of a resource in this module, or an empty view when no resource has that name
// and type. The view points into the loaded module, so it stays valid while the program runs.
std::string_view Resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr) return {};
    const void* data = LockResource(LoadResource(nullptr, found));
    return {static_cast<const char*>(data), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
// The icon group's header as stored in the resource, where type 1 marks icons; it is 6 bytes with
// no padding.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// One entry per image. Packing to 2 makes it 14 bytes (four single bytes, two words, a double word
// and a word), where natural alignment would pad it to 16 and shift every later entry; id names
// the RT_ICON resource holding the image.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitsPerPixel;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// Reads four bytes at `at` as an unsigned number with the most significant byte first, as PNG
// stores its header fields. For example, bytes 00 00 01 00 give 256.
std::uint32_t BigEndian(std::string_view bytes, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

// Each size the shell asks for is drawn at that size: 32-bit bitmaps with alpha up to 64, a PNG at
// 256. Windows picks the nearest one for a list, a title bar or the taskbar at any scale.
TEST(Resources, Icon101HoldsTheEmblemAtEachSizeTheShellAsksFor) {
    const std::string_view group = Resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    // The header must be present before it is copied out.
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header;
    std::memcpy(&header, group.data(), sizeof(header));
    EXPECT_EQ(header.type, 1);
    // Entries are expected in this order, so entry i is checked against sizes[i].
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
    ASSERT_EQ(header.count, std::size(sizes));
    // The group holds the header and exactly count entries, nothing more: for 8 entries, 6 + 8 *
    // 14 = 118 bytes.
    ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + header.count * sizeof(IconGroupEntry));

    for (int i = 0; i < header.count; ++i) {
        IconGroupEntry entry;
        std::memcpy(&entry, group.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        const int size = sizes[i];
        // A byte holds at most 255, so 256 is stored as 0. size % 256 leaves 16 to 64 unchanged
        // and gives 0 for 256.
        EXPECT_EQ(entry.width, size % 256) << size << ": 0 stands for 256";
        EXPECT_EQ(entry.height, size % 256) << size;
        EXPECT_EQ(entry.bitsPerPixel, 32) << size;

        const std::string_view image = Resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
        // The byte count recorded in the group must match the image resource it names.
        ASSERT_EQ(image.size(), entry.bytes) << size;
        // Every image must be longer than the 40-byte bitmap header, so the fixed offsets read
        // below stay inside the data.
        ASSERT_GT(image.size(), 40u) << size;
        // The largest image is a PNG: an 8-byte signature, then the IHDR chunk, whose width and
        // height start at offsets 16 and 20, followed by bit depth and colour type at 24 and 25.
        if (size == 256) {
            EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
            EXPECT_EQ(image.substr(12, 4), "IHDR");
            EXPECT_EQ(BigEndian(image, 16), 256u);
            EXPECT_EQ(BigEndian(image, 20), 256u);
            EXPECT_EQ(image[24], 8) << "bits per channel";
            EXPECT_EQ(image[25], 6) << "RGBA";
        } else {
            BITMAPINFOHEADER bitmap;
            std::memcpy(&bitmap, image.data(), sizeof(bitmap));
            // The other images begin with a BITMAPINFOHEADER, whose biSize is 40.
            EXPECT_EQ(bitmap.biSize, sizeof(bitmap)) << size;
            EXPECT_EQ(bitmap.biWidth, size);
            // An icon bitmap's height counts the colour rows and the mask rows together, so a
            // 32-pixel icon reports 64.
            EXPECT_EQ(bitmap.biHeight, 2 * size) << "the colours and the mask";
            EXPECT_EQ(bitmap.biBitCount, 32) << size;
            // The emblem itself, not an empty square: some pixels are opaque, the corners clear.
            const auto* pixels = reinterpret_cast<const unsigned char*>(image.data() + 40);
            int opaque = 0;
            // Pixels follow the 40-byte header at 4 bytes each with alpha last, and this counts
            // the fully opaque ones. For size 16, more than 16*16/8 = 32 of the 256 pixels must be
            // opaque.
            for (int p = 0; p < size * size; ++p) opaque += pixels[p * 4 + 3] == 255;
            EXPECT_GT(opaque, size * size / 8) << size;
            // pixels[3] is the alpha of the first stored pixel. A positive biHeight means rows are
            // stored bottom-up, so that pixel is the image's bottom-left corner.
            EXPECT_EQ(pixels[3], 0) << size << ": a corner";
        }
        // The system must also be able to load icon 101 at that size.
        EXPECT_NE(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0),
            nullptr)
            << size;
    }
}

// Checks the manifest text for the execution level, the DPI awareness and the operating-system
// identifier, each by plain substring search.
TEST(Resources, ManifestAsksForInvokerRightsPerMonitorDpiAndWindows10) {
    const std::string manifest(Resource(MAKEINTRESOURCEW(1), RT_MANIFEST));
    EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

class VersionInformation : public testing::Test {
  protected:
    // Loads this module's version block for each test. Pointers that Query returns point into
    // block_, so they are valid only while the fixture lives.
    void SetUp() override {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
        ASSERT_GT(size, 0u);
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block_.data()));
    }

    // Returns a pointer into block_ for the item path and sets its length, or returns null when
    // the item is absent.
    const void* Query(const std::wstring& item, UINT* length) {
        void* value = nullptr;
        if (!VerQueryValueW(block_.data(), item.c_str(), &value, length)) return nullptr;
        return value;
    }
    // String items sit under a language and code-page block. 040904e4 joins the language 0x0409
    // with the code page 0x04e4 (1252), the pair the Translation item is expected to list. A
    // missing item reads as "<missing>", so a failed check shows it.
    std::wstring Text(const wchar_t* name) {
        UINT length = 0;
        const void* value = Query(std::wstring(L"\\StringFileInfo\\040904e4\\") + name, &length);
        if (value == nullptr) return L"<missing>";
        return static_cast<const wchar_t*>(value);
    }

  private:
    std::vector<BYTE> block_;
};

TEST_F(VersionInformation, NumbersAndLanguage) {
    UINT length = 0;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", &length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010002u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010002u);

    const auto* translation =
        static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", &length));
    ASSERT_NE(translation, nullptr);
    // Exactly one translation pair: two WORDs, 4 bytes, with the language first and then the code
    // page.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);
}

TEST_F(VersionInformation, Texts) {
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"CompanyName", L"tarvic"},         {L"FileDescription", L"bexel"},
        {L"FileVersion", L"1.0.1+2"},        {L"InternalName", L"bexel"},
        {L"OriginalFilename", L"bexel.exe"}, {L"ProductName", L"bexel"},
        {L"ProductVersion", L"1.0.1+2"}};
    // Each string item is compared by name, and the name is printed with any mismatch.
    for (const auto& [name, text] : expected) EXPECT_EQ(Text(name), text) << name;
}

}  // namespace
}  // namespace bexel
