// The SMBus host-controller discovery walk against a fake PCI configuration
// space reached through ports 0xCF8/0xCFC.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "smbus_walk.h"

namespace {

// Runs the controller search and the status clearing on a fake that stands in for port I/O. A test
// fills the fake with functions and their registers, runs the walk, then compares the base it
// returned and the traffic the fake recorded. A configuration read takes two steps, an address
// write that is latched and a data read that decodes it. The fake itself checks the port numbers,
// the enable bit and the port grant on those accesses, so a walk that breaks these rules fails in
// whichever test runs it.
constexpr unsigned int kSmbusClass = 0x0C050000;  // class 0x0C, sub-class 0x05, prog-if 0, revision 0
// Bit 0 of the command register at 0x04: the function answers I/O accesses. A command of 0x6 has
// other bits set but not this one.
constexpr unsigned int kIoDecode = 0x1;

// Configuration mechanism #1: a dword written to 0xCF8 selects enable bit,
// bus, device, function and register; 0xCFC then reads that register.
// Absent functions read all ones, as on a real bus.
class FakeConfigSpace {
  public:
    // One recorded grant call. Equality covers all three fields, so a test can compare a whole
    // sequence, order included.
    struct Grant {
        unsigned short first;
        unsigned long count;
        bool on;
        bool operator==(const Grant& o) const { return first == o.first && count == o.count && on == o.on; }
    };

    void addFunction(unsigned bus, unsigned dev, unsigned fn, std::map<unsigned char, unsigned int> regs)
    {
        functions_[key(bus, dev, fn)] = std::move(regs);
    }
    // The id dword has the vendor in its low half and the device in its high half: 0x8C228086 is
    // device 0x8C22 of vendor 0x8086. Registers not listed here read as 0.
    void addSmbus(unsigned bus, unsigned dev, unsigned fn, unsigned int id, unsigned int bar20,
                  unsigned int reg90 = 0, unsigned int command = kIoDecode)
    {
        addFunction(bus, dev, fn,
                    {{0x00, id}, {0x04, command}, {0x08, kSmbusClass}, {0x20, bar20}, {0x90, reg90}});
    }

    // The port interface of the walk.
    void grant(unsigned short first, unsigned long count, bool on) { grants.push_back({first, count, on}); }
    void write32(unsigned int value, unsigned short port)
    {
        EXPECT_EQ(port, 0xCF8);
        latched_ = value;
    }
    unsigned int read32(unsigned short port)
    {
        EXPECT_EQ(port, 0xCFC);
        EXPECT_TRUE(latched_ & 0x80000000u) << "configuration read without the enable bit";
        EXPECT_TRUE(grantedConfigPorts()) << "configuration read without the port grant";
        // Example: 0x80002B20 selects bus 0, device 5, function 3, register 0x20.
        const unsigned bus = latched_ >> 16 & 0xFF, dev = latched_ >> 11 & 0x1F, fn = latched_ >> 8 & 0x7;
        // Registers are read as whole dwords, so the low two address bits are dropped.
        const unsigned char reg = latched_ & 0xFC;
        // The class register marks a probe: the walk reads it once for each function it visits, so
        // this list gives both the number and the order of visits.
        if (reg == 0x08) classReads.push_back(key(bus, dev, fn));
        auto f = functions_.find(key(bus, dev, fn));
        if (f == functions_.end()) return 0xFFFFFFFFu;
        auto r = f->second.find(reg);
        // A register left out of an existing function reads 0, unlike the all ones of an absent
        // function.
        return r == f->second.end() ? 0 : r->second;
    }
    void write8(unsigned char value, unsigned short port) { bytesWritten.push_back({value, port}); }

    // Same layout as the address dword, shifted down by 8 bits: (0, 5, 3) gives 5 * 8 + 3 = 43.
    // Keys rise in bus, device, function order.
    static unsigned key(unsigned bus, unsigned dev, unsigned fn) { return bus << 8 | dev << 3 | fn; }

    std::vector<Grant> grants;
    std::vector<unsigned> classReads;  // functions probed, in order
    std::vector<std::pair<unsigned char, unsigned short>> bytesWritten;

  private:
    // The last grant of exactly these eight ports decides, so a read after the withdrawal counts
    // as ungranted.
    bool grantedConfigPorts() const
    {
        bool on = false;
        for (const Grant& g : grants)
            if (g.first == 0xCF8 && g.count == 8) on = g.on;
        return on;
    }

    std::map<unsigned, std::map<unsigned char, unsigned int>> functions_;
    unsigned int latched_ = 0;
};

using vxa2260::smbus::clear_host_status;
using vxa2260::smbus::find_controller;

TEST(SmbusDiscovery, BaseRegisterAndMaskFollowTheDeviceIdField)
{
    struct Case {
        std::string what;
        unsigned int id, bar20, reg90;
        unsigned short base;
    };
    // The low bits tell the two masks apart. 0xFF1F cut to 16 bytes is 0xFF10, where 32 would give
    // 0xFF00; 0xB01D cut to 32 bytes is 0xB000, where 16 would give 0xB010. Where both registers
    // are set they differ, so reading the wrong one shows too.
    const Case cases[] = {
        {"device ID 0x1002: register 0x90, 16-byte aligned", 0x10028086, 0x0000AAA1, 0x0000FF1F, 0xFF10},
        {"vendor ID 0x1002 only: register 0x20, 32-byte aligned", 0x43851002, 0x0000B01D, 0x0000CC11, 0xB000},
        {"other controller: register 0x20", 0x8C228086, 0x0000F041, 0x0000DD01, 0xF040},
        {"only the low 16 bits of the masked base", 0x8C228086, 0x1234EFE1, 0, 0xEFE0},
        {"only the low 16 bits, register 0x90", 0x10020000, 0, 0xABCD123F, 0x1230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeConfigSpace pci;
        pci.addSmbus(0, 31, 4, c.id, c.bar20, c.reg90);
        unsigned short base = 0;
        EXPECT_TRUE(find_controller(pci, &base));
        EXPECT_EQ(base, c.base);
    }
}

TEST(SmbusDiscovery, TakesTheFirstSmbusFunctionWithIoDecodingInBusDeviceFunctionOrder)
{
    // Each function has a base of its own, so the result names the one taken: 0xE300 can come only
    // from 0:5.3, while the others would give 0xE000, 0xE100, 0xE200 or 0xE400.
    FakeConfigSpace pci;
    pci.addFunction(0, 1, 0, {{0x04, kIoDecode}, {0x08, 0x0C030000}, {0x20, 0xE001}});  // USB controller
    pci.addFunction(0, 1, 1,
                    {{0x04, kIoDecode}, {0x08, 0x00000C05}, {0x20, 0xE101}});  // class in the low half
    pci.addSmbus(0, 2, 0, 0x8C228086, 0x0000E201, 0, /*command=*/0x6);         // I/O decoding off
    pci.addSmbus(0, 5, 3, 0x8C228086, 0x0000E301);                             // the one
    pci.addSmbus(1, 0, 0, 0x8C228086, 0x0000E401);  // first if devices were walked outermost
    unsigned short base = 0;
    EXPECT_TRUE(find_controller(pci, &base));
    EXPECT_EQ(base, 0xE300);
    // The walk ends at the controller it takes.
    EXPECT_EQ(pci.classReads.back(), FakeConfigSpace::key(0, 5, 3));
}

TEST(SmbusDiscovery, TheLastBusIsWalkedAndNothingBeyondIt)
{
    FakeConfigSpace pci;
    // The very last position of the walk: bus 128 with the highest device and function numbers.
    pci.addSmbus(128, 31, 7, 0x8C228086, 0x0000E501);
    unsigned short base = 0;
    EXPECT_TRUE(find_controller(pci, &base));
    EXPECT_EQ(base, 0xE500);

    FakeConfigSpace beyond;
    // The first position after it, so a walk one bus too long would find this one at once.
    beyond.addSmbus(129, 0, 0, 0x8C228086, 0x0000E601);
    base = 0x1234;
    EXPECT_FALSE(find_controller(beyond, &base));
    EXPECT_EQ(base, 0x1234);
}

TEST(SmbusDiscovery, WithoutAControllerEveryFunctionIsProbedAndTheBaseIsLeftAlone)
{
    FakeConfigSpace pci;
    // Its class matches but I/O decoding is off, so the walk must pass over it and carry on to the
    // end.
    pci.addSmbus(3, 0, 0, 0x8C228086, 0x0000E701, 0, /*command=*/0);
    unsigned short base = 0xBEEF;
    EXPECT_FALSE(find_controller(pci, &base));
    EXPECT_EQ(base, 0xBEEF);
    // 129 buses of 32 devices with 8 functions make 33024 probes. An absent function 0 does not
    // let the walk skip functions 1 to 7.
    EXPECT_EQ(pci.classReads.size(), 129u * 32u * 8u);
    EXPECT_EQ(pci.classReads.back(), FakeConfigSpace::key(128, 31, 7));
    // The configuration ports are granted for the walk and withdrawn after it.
    const std::vector<FakeConfigSpace::Grant> grants = {{0xCF8, 8, true}, {0xCF8, 8, false}};
    // Comparing the full list also rules out a grant for each function: there is one pair around
    // the whole walk.
    EXPECT_EQ(pci.grants, grants);
}

TEST(SmbusDiscovery, FirstUseClearsTheHostStatusAtTheBlocksFirstPort)
{
    FakeConfigSpace io;
    clear_host_status(io, 0xF040);
    const std::vector<FakeConfigSpace::Grant> grants = {{0xF040, 32, true}, {0xF040, 32, false}};
    // The grant covers 32 ports from the base and is withdrawn again, as with the configuration
    // ports.
    EXPECT_EQ(io.grants, grants);
    const std::vector<std::pair<unsigned char, unsigned short>> written = {{0xFF, 0xF040}};
    // Exactly one byte is written. Status bits of this kind are cleared by writing ones, hence
    // 0xFF and not 0.
    EXPECT_EQ(io.bytesWritten, written);
}

}  // namespace
