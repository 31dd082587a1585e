/*
 * Checks the identifier constants by writing them out with formatGuid and comparing the text, and
 * the result codes by their sign and bit pattern.
 */
#include "compat/mediahost/mediahost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string guidText(const GUID& g) {
  char out[39];
  orv::mediahost::formatGuid(g, out);
  return out;
}

TEST(MediaHostIdentifiers, WrittenFormsMatchTheHostsIdentifiers) {
  const struct {
    GUID guid;
    const char* text;
  } cases[] = {
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IZebComponentFactory, "{8597F6AF-0CCF-11D3-91ED-00400535D2F1}"},
      {CLSID_ZebPalmDevice, "{BF518DD1-122D-11D3-86FF-00C0F040011D}"},
      {IID_IZebConversion, "{F9F8BD41-A6D3-11D4-AD87-00C0F040A61A}"},
      {IID_IZebNamedQuery, "{2767D993-00CD-11D4-B57A-009027753677}"},
      {IID_IZebStorage, "{C3F441D1-1234-11D3-86FF-00C0F040011D}"},
      {IID_IZebStorageAlt, "{852CED6D-2475-43B8-893A-266D56448A1E}"},
      {IID_IZebStorage2, "{EE01F700-A9E8-11D4-B57A-00D0B74C2D5C}"},
      {IID_IZebStoragePane, "{863513E1-FB2A-11D3-B57A-009027753677}"},
      {IID_IZebObjectFactory, "{00000000-0901-11D1-8B06-00A024406D59}"},
      {CLSID_ZebBuffer, "{00001300-0901-11D1-8B06-00A024406D59}"},
      {IID_IZebHostNotify, "{3CE78D01-00DC-11D4-B57A-009027753677}"},
      {IID_IZebTrackInfo, "{B0C0F4C1-0CB0-11D4-B57A-009027753677}"},
  };
  // guidText returns a std::string, so this compares characters and not pointers.
  for (const auto& c : cases) EXPECT_EQ(guidText(c.guid), c.text);
  // One id under two names: a change to either constant alone must fail here.
  EXPECT_TRUE(IID_IZebDevice == CLSID_ZebPalmDevice);
  // Shows that the comparison can also say no, which the check above would not reveal.
  EXPECT_FALSE(IID_IZebStorage == IID_IZebStorage2);
}

TEST(MediaHostCodes, FailuresAreNegativeAndSuccessIsNot) {
  // The failing code is streamed in hex, as the loop alone would not tell which one it was.
  for (HRESULT hr : {E_FAIL, E_NOTIMPL, E_NOINTERFACE, E_OUTOFMEMORY, E_INVALIDARG, E_ACCESSDENIED,
                     orv::mediahost::kConfigureCancelled, orv::mediahost::kNoDeviceConnected})
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_TRUE(SUCCEEDED(S_OK));
  // S_FALSE is not S_OK yet counts as success, so testing for S_OK is stricter than SUCCEEDED.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  // HRESULT is signed; the cast lets the bit pattern be compared with an unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
}

}  // namespace
