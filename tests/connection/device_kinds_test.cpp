// The factory's serial, parallel and spooler devices, and what those three
// classes do without a port name or when copied.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>

#include "connection/state.h"
#include "harness_env.h"

TEST(DeviceFactory, MakesTheSerialParallelAndSpoolerDevicesUnopened) {
    struct Case {
        unsigned kind;
        const std::type_info& type;
    } cases[] = {
        {PORT_COM, typeid(ComDevice)},
        {PORT_LPT, typeid(LPTDevice)},
        {PORT_DRV, typeid(PrinterDevice)},
    };
    for (const Case& c : cases) {
        _t_CONFIG_STATE st{};
        st.portType = c.kind;
        wcscpy(st.portName, L"NAME1");
        Device* d = DeviceFactory::create(&st);
        ASSERT_NE(d, nullptr) << c.kind;
        EXPECT_TRUE(typeid(*d) == c.type) << c.kind;
        EXPECT_EQ(d->portName, st.portName) << "points into the state, not a copy";
        EXPECT_EQ(d->handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(d->GetConfigState(), &st);
        DeviceFactory::destory(d);
    }
}

TEST(Devices, WithoutAPortNameNothingIsDone) {
    std::unique_ptr<Device> devices[] = {
        std::unique_ptr<Device>(new ComDevice(nullptr)),
        std::unique_ptr<Device>(new LPTDevice(nullptr)),
        std::unique_ptr<Device>(new PrinterDevice(nullptr)),
    };
    for (auto& d : devices) {
        SCOPED_TRACE(typeid(*d).name());
        EXPECT_EQ(d->write(reinterpret_cast<const unsigned char*>("x"), 1), RC_OK);
        unsigned char buf[4] = {1, 2, 3, 4};
        unsigned len = sizeof buf;
        EXPECT_EQ(d->read(reinterpret_cast<const unsigned char*>("q"), 1, buf, &len), RC_OK);
        EXPECT_EQ(len, sizeof buf);
        EXPECT_EQ(buf[0], 1);
        EXPECT_EQ(d->handle, INVALID_HANDLE_VALUE);
    }
}

// A file behind a parallel port is opened without sharing, which makes it a
// witness of who holds the handle.
TEST(Devices, ACopyStartsClosedAndAssignmentClosesTheTarget) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    const unsigned char x = 'x';
    LPTDevice owner(L"LPT7");
    ASSERT_EQ(owner.write(&x, 1), RC_OK);
    LPTDevice copy(owner);
    EXPECT_EQ(copy.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(copy.portName, owner.portName);
    EXPECT_EQ(copy.write(&x, 1), RC_LPT_OPEN) << "the owner still holds the port";
    owner = copy;  // closes the owner's port
    EXPECT_EQ(owner.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(copy.write(&x, 1), RC_OK);
}
