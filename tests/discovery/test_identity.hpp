#pragma once
// A fresh, valid identity for discovery tests.

#include "model/device_key.hpp"
#include "model/group_records.hpp"

#include <gtest/gtest.h>

namespace velmora::discovery::testing {

inline model::DeviceIdentity fresh_identity(std::string name = "Office")
{
    auto keys = model::generate_device_keypair();
    EXPECT_TRUE(keys.has_value());
    model::DeviceIdentity identity;
    identity.publicKey = model::public_key_text(keys->public_key);
    identity.id = model::device_id_from_public_key(keys->public_key);
    identity.name = std::move(name);
    identity.platform = model::Platform::Linux;
    return identity;
}

} // namespace velmora::discovery::testing
