// Facilities of the same order boot by name, whenever they registered: these
// register at run time, after every facility of the host did.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/core/core.h"

namespace {
size_t position(const std::vector<std::string>& order, const std::string& name) {
    auto it = std::find(order.begin(), order.end(), name);
    EXPECT_NE(it, order.end()) << name << " is not registered";
    return size_t(it - order.begin());
}

TEST(FacilityOrder, TiesAreBrokenByNameNotByRegistration) {
    for (const char* name : {"tie zeta", "tie alpha", "tie mu"}) kxh::register_facility({.name = name, .order = 100000});
    kxh::register_facility({.name = "tie first", .order = 99999});
    // Ties with the host's own: the processor and the control facility share order 6.
    kxh::register_facility({.name = "zz after control", .order = 6});
    kxh::register_facility({.name = "aa before arm946", .order = 6});

    const std::vector<std::string> order = kxh::facility_order();
    EXPECT_LT(position(order, "tie first"), position(order, "tie alpha"));
    EXPECT_LT(position(order, "tie alpha"), position(order, "tie mu"));
    EXPECT_LT(position(order, "tie mu"), position(order, "tie zeta"));
    EXPECT_EQ(position(order, "aa before arm946") + 1, position(order, "arm946"));
    EXPECT_EQ(position(order, "arm946") + 1, position(order, "control"));
    EXPECT_EQ(position(order, "control") + 1, position(order, "zz after control"));
}
}  // namespace
