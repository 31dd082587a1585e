// Conversion settings: the format table from the registry or built in, the decision whether a track is
// converted and to what, and the two conversion calls of the device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <variant>

#include "compat/base/devpath.h"
#include "compat/kernel/registry_test.h"
#include "compat/mediahost/host.h"
#include "conversion.h"
#include "plugin_device.h"
#include "testsupport/temp_root.h"

namespace dockwyn {
namespace {

namespace fs = std::filesystem;

// The one key seed writes under; the tests that store a text without its terminator name it
// directly.
const std::u16string kKey = u"HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn";

// One registry value of the settings key: a number, a text, or raw bytes of a type.
struct Value {
  std::u16string name;
  // The alternative held decides how seed stores the value; in the pair the registry type comes
  // first, then the bytes.
  std::variant<DWORD, std::u16string, std::pair<DWORD, std::vector<BYTE>>> data;
};

// A track as the host describes it to the conversion question.
void describe(orv::mediahost::PropertySet& track, const std::string& format, LONG bitrate, LONG vbr = 0) {
  // ConvertTrackFormat reads all four of these and hands on a failed read of any, so a track is
  // described with the full set.
  track.setString("Format", format);
  track.setNumber("Bitrate", bitrate);
  track.setNumber("VBR", vbr);
  track.setNumber("HasVideo", 0);
}

// Gives each test a registry under its own temporary root. Tests of the settings alone use
// freshRegistry and seed; those of the device's calls use createDevice, which fills device and
// conversion.
class ConversionTest : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // Comes after the base's SetUp, so that the registry is read from the new root and not kept
    // from the test before.
    orv::kernel::registryReload();
  }
  void TearDown() override {
    // The plug-in is closed while its temporary root still stands.
    plugin.close();
    TempRootTest::TearDown();
  }
  // Each case starts from an empty registry of its own.
  void freshRegistry() {
    // The counter goes up before use, so the roots are "1", "2" and so on below the test's own,
    // and no case finds the values of another.
    fs::path fresh = fs::path(root_) / std::to_string(++roots);
    fs::create_directories(fresh);
    orv::base::setDeviceRoot(fresh.string());
    orv::kernel::registryReload();
  }
  // A failed ASSERT in here ends seed alone; the calling test goes on with the values stored so
  // far.
  void seed(const std::vector<Value>& values) {
    for (const Value& v : values) {
      if (auto* n = std::get_if<DWORD>(&v.data))
        ASSERT_EQ(orv::kernel::registrySeedDword(kKey, v.name, *n), ERROR_SUCCESS);
      else if (auto* t = std::get_if<std::u16string>(&v.data))
        ASSERT_EQ(orv::kernel::registrySeedString(kKey, v.name, *t), ERROR_SUCCESS);
      else {
        auto& raw = std::get<std::pair<DWORD, std::vector<BYTE>>>(v.data);
        ASSERT_EQ(orv::kernel::registrySeedValue(kKey, v.name, raw.first, raw.second), ERROR_SUCCESS);
      }
    }
  }
  // A device of a host, without a handheld (its conversion calls need none).
  void createDevice() {
    plugin.open(host, 1);
    device = plugin.device;
    ASSERT_EQ(device->QueryInterface(IID_IZebConversion, reinterpret_cast<void**>(&conversion)), S_OK);
    conversion->Release();  // the device outlives the test's use of it
  }

  int roots = 0;
  // Declared before plugin, which is opened on it, so that it is destroyed after plugin.
  orv::mediahost::Host host;
  tests::PluginDevice plugin;
  IZebDevice* device = nullptr;
  IZebConversion* conversion = nullptr;
};

// The first number is the default rate and is not counted among the accepted ones: "MP3:128000,
// 320000, 64000" gives 128000 and the list 320000, 64000. Blanks around a rate do not matter, and
// a text without a name is refused even when rates follow.
TEST(FormatText, IsANameADefaultRateAndTheAcceptedRates) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    std::int32_t defaultRate;
    std::vector<std::int32_t> rates;
  } cases[] = {
      {"MP3:128000, 320000, 64000", true, "MP3", 128000, {320000, 64000}},
      {"Sonvex 8:132000,  352000 ,44000", true, "Sonvex 8", 132000, {352000, 44000}},
      {"Bare", true, "Bare", 0, {}},
      {"NoRates:96000", true, "NoRates", 96000, {}},
      {":128000, 1", false, "", 0, {}},
      {"", false, "", 0, {}},
  };
  for (const Case& c : cases) {
    ConversionFormat f;
    EXPECT_EQ(parseFormatText(c.text, &f), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_STREQ(f.name, c.name) << c.text;
    EXPECT_EQ(f.defaultBitrate, c.defaultRate) << c.text;
    EXPECT_EQ(std::vector<std::int32_t>(f.rates, f.rates + f.rateCount), c.rates) << c.text;
  }
  // The 1 is the default rate, followed by 1000 to 25000 in steps of 1000. Twenty of these 25 are
  // kept, so the last one, at index 19, is 20 * 1000 = 20000.
  std::string many = "Many:1";
  for (int i = 1; i <= 25; ++i) many += ", " + std::to_string(i * 1000);
  ConversionFormat f;
  ASSERT_TRUE(parseFormatText(many, &f));
  EXPECT_EQ(f.rateCount, 20) << "rates beyond twenty are dropped";
  EXPECT_EQ(f.rates[19], 20000);
}

// Without a stored choice a format is kept up to its highest rate: MP3 at 320000 stays, at 400000
// it is converted. With AlwaysConvert the target's own rate is the limit instead: MP3 at 128000
// stays, at 160000 it is converted.
TEST_F(ConversionTest, TheDecisionFollowsTheFormatsAndTheUsersChoice) {
  struct Case {
    const char* what;
    std::vector<Value> values;
    const char* format;
    std::int32_t bitrate;
    bool video;
    bool convert;
    // Checked in every case, also where nothing is converted, because the target is filled in
    // whatever the decision.
    std::int32_t to;
  } cases[] = {
      {"no values: an MP3 the handheld takes", {}, "MP3", 192000, false, false, 128000},
      {"no values: an MP3 beyond every rate", {}, "MP3", 400000, false, true, 128000},
      {"the format's name in any case", {}, "mp3", 320000, false, false, 128000},
      {"always: the target format and rate", {{u"AlwaysConvert", DWORD{1}}}, "MP3", 128000, false, false, 128000},
      {"always: above the target rate", {{u"AlwaysConvert", DWORD{1}}}, "MP3", 160000, false, true, 128000},
      {"always: another format", {{u"AlwaysConvert", DWORD{1}}}, "Sonvex 8", 64000, false, true, 128000},
      {"always: the target named in lower case",
       {{u"AlwaysConvert", DWORD{1}}, {u"ConvertToFormat", u"mp3"}},
       "MP3",
       128000,
       false,
       false,
       128000},
      {"video is always converted", {}, "MP3", 128000, true, true, 128000},
      {"\"Sonvex\" is taken as \"Sonvex 8\"", {}, "Sonvex", 96000, false, false, 128000},
      {"... within its rates only", {}, "Sonvex", 400000, false, true, 128000},
      {"a format the handheld does not take", {}, "OGG", 96000, false, true, 128000},
      {"the target rate from the settings", {{u"ConvertToBitrate", DWORD{64000}}}, "MP3", 400000, false, true, 64000},
  };
  for (const Case& c : cases) {
    freshRegistry();
    seed(c.values);
    ConversionSettings settings;
    settings.openKey();
    // Loading succeeds with no formats stored as well, since the built-in ones then serve.
    ASSERT_TRUE(settings.LoadFormats());
    ConversionTarget target;
    EXPECT_EQ(settings.NeedsConversion(c.format, c.bitrate, false, c.video, &target), c.convert) << c.what;
    EXPECT_EQ(target.bitrate, c.to) << c.what;
    EXPECT_FALSE(target.vbr);
    EXPECT_FALSE(target.video);
  }
}

TEST_F(ConversionTest, FormatsComeFromTheRegistryWithinTheirBounds) {
  // Starts from a fresh registry on each call and answers the names in table order; they are
  // copied into strings, as the settings end with the call.
  auto load = [&](const std::vector<Value>& values) {
    freshRegistry();
    seed(values);
    ConversionSettings settings;
    settings.openKey();
    settings.LoadFormats();
    std::vector<std::string> names;
    for (const ConversionFormat& f : settings.formats()) names.push_back(f.name);
    return names;
  };
  EXPECT_EQ(load({}), (std::vector<std::string>{"MP3", "Sonvex 8"})) << "nothing stored: the built-in two";
  // Three formats are announced but number 1 is not stored, so reading stops there and number 2,
  // OGG, is never reached.
  EXPECT_EQ(load({{u"SupportedFormats", DWORD{3}},
                  {u"SupportedFormat0", u"AAC:96000, 128000"},
                  {u"SupportedFormat2", u"OGG:96000, 96000"}}),
            std::vector<std::string>{"AAC"})
      << "a missing format ends the table";

  // Both the announced 1000 and the 70 stored formats lie above 64, so neither the count nor a
  // missing entry can be what ends the table.
  std::vector<Value> many = {{u"SupportedFormats", DWORD{1000}}};
  for (int i = 0; i < 70; ++i) {
    std::string n = "SupportedFormat" + std::to_string(i);
    std::string t = "F" + std::to_string(i) + ":1000, 1000";
    many.push_back({std::u16string(n.begin(), n.end()), std::u16string(t.begin(), t.end())});
  }
  EXPECT_EQ(load(many).size(), 64u) << "at most 64 formats are read";

  // A text of 260 characters without its terminator, read in full and no further.
  std::u16string full(250, u'N');
  // 250 letters, the nine characters of ":128000, " and a last "9" make 260. The only accepted
  // rate is that last character, so a read that stops one short would lose it.
  full += u":128000, ";
  full.push_back(u'9');
  ASSERT_EQ(full.size(), 260u);
  freshRegistry();
  seed({{u"SupportedFormats", DWORD{1}}});
  ASSERT_EQ(orv::kernel::registrySeedString(kKey, u"SupportedFormat0", full, false), ERROR_SUCCESS);
  ConversionSettings settings;
  settings.openKey();
  ASSERT_TRUE(settings.LoadFormats());
  ASSERT_EQ(settings.formats().size(), 1u);
  EXPECT_EQ(std::string(settings.formats()[0].name), std::string(250, 'N'));
  EXPECT_EQ(settings.formats()[0].rateCount, 1);
  EXPECT_EQ(settings.formats()[0].rates[0], 9);

  // Numbers stored as text are read as they come, within the four bytes of a number.
  freshRegistry();
  // As 16-bit text with its terminator "1" takes exactly four bytes, 31 00 00 00, which read as a
  // number are 49. "192000" takes 14 bytes, so it does not fit and the rate stays at its default
  // of 128000.
  seed({{u"SupportedFormats", u"1"}, {u"SupportedFormat0", u"AAC:1, 2"}, {u"ConvertToBitrate", u"192000"}});
  ConversionSettings asText;
  asText.openKey();
  ASSERT_TRUE(asText.LoadFormats());
  EXPECT_EQ(asText.formats().size(), 1u) << "\"1\" read as a number is 0x31: the formats end after the first";
  EXPECT_EQ(asText.convertToBitrate(), 128000u) << "a text too long for a number cannot be read";
}

TEST_F(ConversionTest, ConvertTrackFormatAnswersThroughThePropertySet) {
  createDevice();
  orv::mediahost::PropertySet track;
  describe(track, "MP3", 400000, 1);
  bool converted = false;
  ASSERT_EQ(conversion->ConvertTrackFormat(0, 0, &converted, &track), S_OK);
  EXPECT_TRUE(converted);
  // All four are written on a conversion, even the format that stays MP3. The list holds the
  // call's writes and not those of describe, as the empty one for the kept track below shows.
  EXPECT_EQ(track.writes(), (std::vector<std::string>{"Format", "Bitrate", "VBR", "HasVideo"}));
  std::string format;
  // The 9s differ from the expected 0, so a value that was never read back cannot pass.
  LONG bitrate = 0, vbr = 9, video = 9;
  ASSERT_TRUE(track.string("Format", &format));
  EXPECT_EQ(format, "MP3");
  track.number("Bitrate", &bitrate);
  track.number("VBR", &vbr);
  track.number("HasVideo", &video);
  EXPECT_EQ(bitrate, 128000);
  EXPECT_EQ(vbr, 0);
  EXPECT_EQ(video, 0);

  orv::mediahost::PropertySet kept;
  describe(kept, "MP3", 192000);
  // Set to the opposite of the expected answer, so that the call has to write false itself.
  converted = true;
  ASSERT_EQ(conversion->ConvertTrackFormat(0, 0, &converted, &kept), S_OK);
  EXPECT_FALSE(converted);
  EXPECT_TRUE(kept.writes().empty());

  // The first read that fails is answered unchanged.
  for (const char* name : {"Format", "Bitrate", "VBR", "HasVideo"}) {
    orv::mediahost::PropertySet failing;
    // At 400000 this track would be converted, so the empty list of writes shows that all four
    // reads come before the first write, even when the last of them, HasVideo, fails.
    describe(failing, "MP3", 400000);
    failing.failReadOf(name, static_cast<HRESULT>(0x80070032u));
    EXPECT_EQ(conversion->ConvertTrackFormat(0, 0, &converted, &failing), static_cast<HRESULT>(0x80070032u)) << name;
    EXPECT_TRUE(failing.writes().empty()) << name;
  }

  // A format text the host gives without its terminator is read no further than a name's worth.
  orv::mediahost::PropertySet longFormat;
  describe(longFormat, std::string(300, 'F'), 1);
  ASSERT_EQ(conversion->ConvertTrackFormat(0, 0, &converted, &longFormat), S_OK);
  EXPECT_TRUE(converted) << "no format of that name";
}

// A stored count without its formats is an error; the built-in formats do not step in as they do
// when nothing is stored.
TEST_F(ConversionTest, WithoutAnyFormatTheQuestionFails) {
  seed({{u"SupportedFormats", DWORD{2}}});  // and neither of the two values
  createDevice();
  orv::mediahost::PropertySet track;
  describe(track, "MP3", 1);
  bool converted = true;
  EXPECT_EQ(conversion->ConvertTrackFormat(0, 0, &converted, &track), E_FAIL);
}

TEST_F(ConversionTest, QueryConversionWritesTheTargetWithinItsBuffer) {
  createDevice();
  // 260 characters for the call and one more at index 260, which must still hold its "#" at the
  // end.
  char target[261];
  std::memset(target, '#', sizeof target);
  int rate = -1, vbr = -1;
  EXPECT_EQ(device->QueryConversion("MP3", 400000, 1, target, &rate, &vbr), 1);
  EXPECT_STREQ(target, "MP3");
  EXPECT_EQ(rate, 128000);
  EXPECT_EQ(vbr, 0);
  // Back to -1, to show that the rate is left alone when nothing is converted, unlike the target's
  // name.
  rate = vbr = -1;
  EXPECT_EQ(device->QueryConversion("MP3", 192000, 0, target, &rate, &vbr), 0);
  EXPECT_STREQ(target, "MP3") << "the target is written in every case";
  EXPECT_EQ(rate, -1);

  // A stored target of 260 characters without its terminator: 259 of them and the terminator.
  ASSERT_EQ(orv::kernel::registrySeedString(kKey, u"ConvertToFormat", std::u16string(260, u'T'), false), ERROR_SUCCESS);
  std::memset(target, '#', sizeof target);
  device->QueryConversion("MP3", 192000, 0, target, &rate, &vbr);
  // The 259 letters fill indexes 0 to 258 and the terminator stands at 259, the last place the
  // call may write.
  EXPECT_EQ(std::strlen(target), 259u);
  EXPECT_EQ(target[260], '#');
}

}  // namespace
}  // namespace dockwyn
