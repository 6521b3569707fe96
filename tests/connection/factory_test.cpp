/*
 * Checks which device DeviceFactory::create makes from a state's portType, and what a device or a
 * state keeps when copied. Devices hold the state's address, not a copy of it.
 */
#include <gtest/gtest.h>

#include "connection/state.h"

TEST(DeviceFactory, MakesNothingForNullOrUnknownKinds) {
    EXPECT_EQ(DeviceFactory::create(nullptr), nullptr);
    _t_CONFIG_STATE st{};
    // Kinds below, just above and far above the known range give null, not a default device.
    for (unsigned kind : {0u, 6u, 0xFFFFFFFFu}) {
        st.portType = kind;
        EXPECT_EQ(DeviceFactory::create(&st), nullptr) << kind;
    }
    DeviceFactory::destory(nullptr);  // does nothing
}

TEST(DeviceFactory, NetworkDeviceHasNoNameAndPointsAtTheState) {
    _t_CONFIG_STATE st{};
    st.portType = PORT_NET;
    Device* d = DeviceFactory::create(&st);
    ASSERT_NE(d, nullptr);
    auto* net = dynamic_cast<ENetDevice*>(d);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->portName, nullptr);
    EXPECT_EQ(net->GetConfigState(), &st);
    EXPECT_EQ(net->connected, 0);
    EXPECT_EQ(net->sock, INVALID_SOCKET);
    EXPECT_EQ(net->handle, INVALID_HANDLE_VALUE);
    DeviceFactory::destory(d);
}

TEST(Device, ConfigStateRoundTrips) {
    ENetDevice d(L"x");
    EXPECT_EQ(d.GetConfigState(), nullptr);
    _t_CONFIG_STATE st{};
    // Copying a device carries the state pointer along, so both devices then share one state.
    d.SetConfigState(&st);
    EXPECT_EQ(d.GetConfigState(), &st);
    ENetDevice copy(d);
    EXPECT_EQ(copy.GetConfigState(), &st);
    EXPECT_STREQ(copy.portName, L"x");
}

TEST(ConfigState, AssignmentCopiesTheWholeRecord) {
    _t_CONFIG_STATE a{}, b{};
    a.portType = PORT_DRV;
    wcscpy(a.portName, L"queue");
    // A pointer to itself shows that assignment copies the address unchanged.
    a.portSetting = &a;
    b = a;
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
}
