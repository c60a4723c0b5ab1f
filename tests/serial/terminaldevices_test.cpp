#include "terminaldevices.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace pageflash {
namespace {

namespace fs = std::filesystem;

// A tty class and a /dev of its own, the device nodes being links to /dev/null (any character
// device serves, and making real nodes needs root).
class FakeSystem : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "ttyclass-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_tree.ttyClass = m_root / "class" / "tty";
        m_tree.dev = m_root / "dev";
        fs::create_directories(m_tree.ttyClass);
        fs::create_directories(m_tree.dev);
        fs::create_directories(m_root / "devices" / "usb");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A class entry; with hardware it links to a device, with a type it has serial_core's.
    void port(const std::string& name, bool hardware, const char* type, const char* node)
    {
        const fs::path entry = m_tree.ttyClass / name;
        fs::create_directory(entry);
        if (hardware)
            fs::create_directory_symlink(m_root / "devices" / "usb", entry / "device");
        if (type)
            std::ofstream(entry / "type") << type << "\n";
        if (std::string(node) == "char")
            fs::create_symlink("/dev/null", m_tree.dev / name);
        else if (std::string(node) == "file")
            std::ofstream(m_tree.dev / name) << "x";
    }

    fs::path m_root;
    SystemTree m_tree;
};

TEST_F(FakeSystem, listsHardwarePortsWhoseNodeIsACharacterDevice)
{
    port("ttyUSB10", true, nullptr, "char");
    port("ttyUSB2", true, nullptr, "char");
    port("ttyS0", true, "4", "char");     // a 16550A
    port("ttyS1", true, "0", "char");     // a UART slot without a chip
    port("tty1", false, nullptr, "char"); // a virtual console
    port("ttyACM0", true, nullptr, "none");
    port("ttyACM1", true, nullptr, "file");
    const std::string dev = m_tree.dev.string();
    EXPECT_EQ(serialDevicePaths(m_tree),
              (std::vector<std::string>{dev + "/ttyS0", dev + "/ttyUSB10", dev + "/ttyUSB2"}));
}

TEST_F(FakeSystem, noTtyClassListsNothing)
{
    fs::remove_all(m_tree.ttyClass);
    EXPECT_TRUE(serialDevicePaths(m_tree).empty());
}

TEST(TerminalDevice, toldByStatAndTheTtyClass)
{
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string pattern = (fs::temp_directory_path() / "terminal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::create_symlink(name, dir / "link-to-pty");
    std::ofstream(dir / "plain") << "x";

    EXPECT_TRUE(isTerminalDevice(name));
    EXPECT_TRUE(isTerminalDevice((dir / "link-to-pty").string()));
    EXPECT_FALSE(isTerminalDevice("/dev/null")); // a character device of another class
    EXPECT_FALSE(isTerminalDevice((dir / "plain").string()));
    EXPECT_FALSE(isTerminalDevice(dir.string()));
    EXPECT_FALSE(isTerminalDevice((dir / "missing").string()));
    fs::remove_all(dir);
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace pageflash
