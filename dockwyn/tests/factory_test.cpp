// The plug-in's way in: its factory and the device component it makes, as the host asks for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compat/mediahost/mediahost.h"
#include "entry.h"

namespace dockwyn {
namespace {

// Takes one factory from the plug-in's entry function through the questions a host asks: class
// count and id, flags, display name, supported classes and an interface. The refusals are checked
// too, and the references are counted down to zero, so the two Release calls must stay last.
TEST(Factory, AnswersAsTheHostExpects) {
  IZebComponentFactory* factory = nullptr;
  ASSERT_EQ(ZebCreateComponentInstance(&factory), S_OK);
  int count = 0, flag = 0;
  EXPECT_EQ(factory->GetClassCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  CLSID id{};
  EXPECT_EQ(factory->GetClassInfo(&id, &flag), S_OK);
  EXPECT_TRUE(id == CLSID_ZebPalmDevice);
  int a = 5, b = 7, c = 0;
  // The first argument is both read and written: 5 comes back as 1, and 0 stays 0.
  factory->GetClassFlags(&a, &b, &c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  a = 0;
  factory->GetClassFlags(&a, &b, &c);
  EXPECT_EQ(a, 0);
  char five[6] = "#####";
  // A limit of 5 fills all five bytes with the name and leaves no room for a terminator.
  factory->GetDisplayName(five, 5);
  EXPECT_EQ(std::string(five, 5), "Palm ");
  EXPECT_EQ(five[5], '\0');
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&IID_IZebComponentFactory, &out), E_NOINTERFACE);
  // A refused class leaves the caller's pointer as it was, not set to null.
  EXPECT_EQ(out, reinterpret_cast<void*>(1));
  EXPECT_EQ(factory->CreateInstance(&CLSID_ZebPalmDevice, nullptr), E_INVALIDARG);
  EXPECT_EQ(factory->SupportsClass(&CLSID_ZebPalmDevice), S_OK);
  EXPECT_EQ(factory->SupportsClass(&IID_IZebStorage), E_NOINTERFACE);
  void* unknown = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
  // The entry function and QueryInterface gave one reference each, so the count goes 2, 1, 0.
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace
}  // namespace dockwyn
