#pragma once

// A sysfs tree of network interfaces built in a test's folder, as much of it as the discovery looks at.

#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

// A sysfs tree of network interfaces, as much of it as the discovery looks at.
class SysfsTree
{
public:
    explicit SysfsTree(const QString& root)
        : root(root.toStdString())
    {
        std::filesystem::create_directories(this->root / "class/net");
        std::filesystem::create_directories(this->root / "bus/usb");
        std::filesystem::create_directories(this->root / "bus/pci");
    }

    std::string path() const { return root.string(); }

    // An interface; `bus` "usb" or "pci", `phy` the attached PHY's device name (empty: none).
    void add(const std::string& name, const std::string& bus, const std::string& driver, const std::string& phy,
             const std::string& usbDevice = "1-2")
    {
        const std::filesystem::path device = root / "devices" / bus / usbDevice / (usbDevice + ":1.0");
        std::filesystem::create_directories(device);
        std::filesystem::create_directories(root / "bus" / bus / "drivers" / driver);
        link(root / "bus" / bus, device / "subsystem");
        link(root / "bus" / bus / "drivers" / driver, device / "driver");
        const std::filesystem::path net = root / "class/net" / name;
        std::filesystem::create_directories(net / "statistics");
        link(device, net / "device");
        if (!phy.empty()) {
            std::filesystem::create_directories(root / "devices/mdio" / phy);
            link(root / "devices/mdio" / phy, net / "phydev");
        }
    }

    void write(const std::string& interface, const std::string& file, const std::string& text)
    {
        std::ofstream(root / "class/net" / interface / file) << text << "\n";
    }

    // The power/control file of a USB device ("auto", "on", or anything to see it refused).
    void power(const std::string& usbDevice, const std::string& text, const std::string& bus = "usb")
    {
        const std::filesystem::path folder = root / "devices" / bus / usbDevice / "power";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "control") << text << "\n";
    }

    // The first line of a file below the tree, empty when there is none.
    std::string line(const std::string& file) const
    {
        std::ifstream in(root / file);
        std::string text;
        std::getline(in, text);
        return text;
    }

    void remove(const std::string& interface) { std::filesystem::remove_all(root / "class/net" / interface); }

private:
    static void link(const std::filesystem::path& target, const std::filesystem::path& at)
    {
        std::error_code ignored;
        std::filesystem::remove(at, ignored);
        std::filesystem::create_directory_symlink(target, at);
    }

    std::filesystem::path root;
};
