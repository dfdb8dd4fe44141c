// The Windows serial port's mapping of settings, system answers and port names, checked as
// plain functions on every system.
#include "link/Win32PortMapping.h"

#include <gtest/gtest.h>

#include <cerrno>

using Win32::LineControl;

TEST(Win32PortMapping, OpenErrorsByCause) {
    // Different Windows codes meet in three causes: no such port, port in use, device gone. Code
    // 87 stands for the codes without an entry of their own, which become EIO.
    const std::pair<unsigned long, int> cases[] = {
        {Win32::ErrorFileNotFound, ENOENT},     {Win32::ErrorPathNotFound, ENOENT},
        {Win32::ErrorInvalidName, ENOENT},      {Win32::ErrorAccessDenied, EBUSY},
        {Win32::ErrorSharingViolation, EBUSY},  {Win32::ErrorGenFailure, ENODEV},
        {Win32::ErrorDevNotExist, ENODEV},      {Win32::ErrorNotReady, ENODEV},
        {87 /* ERROR_INVALID_PARAMETER */, EIO}};
    for (auto [win, expected] : cases)
        EXPECT_EQ(Win32::openErrno(win), expected) << win;
    // The technical line carries the Windows code, not the errno it was mapped to.
    EXPECT_EQ(Win32::failedCall("Unable to open com port", 2),
              QStringLiteral("Unable to open com port (win error code: 2)"));
    // The German text above the technical line tells the causes apart.
    const QString busy = PortError(PortError::Kind::Open, QStringLiteral("COM5"),
                                   Win32::openErrno(Win32::ErrorAccessDenied),
                                   Win32::failedCall("Unable to open com port", 5))
                             .message();
    // Windows answers "access denied" when another program holds a serial port, hence the mapping
    // to EBUSY. The errno selects the German sentence, while the line below it still shows code 5.
    EXPECT_TRUE(busy.contains(QStringLiteral("anderen Programm"))) << busy.toStdString();
    EXPECT_TRUE(busy.endsWith(QStringLiteral("\nUnable to open com port (win error code: 5)")));
}

TEST(Win32PortMapping, LineSettings) {
    // The starting values are mostly the opposite of what the checks below expect. A field that
    // lineControl forgot to set would keep the driver's value and fail, where a blank structure
    // could pass by chance.
    LineControl driver; // as a driver might hand it over: held lines, odd habits
    driver.dtrControl = LineControl::DtrEnable;
    driver.rtsControl = LineControl::RtsEnable;
    driver.outxDsrFlow = driver.dsrSensitivity = true;
    driver.abortOnError = driver.discardNull = driver.replaceErrors = true;
    driver.binary = false;
    driver.xonChar = driver.xoffChar = 0;

    // Builds a row's settings from fresh ones by applying one change, so a row names just what
    // differs from the start-up settings.
    const auto with = [](auto change) {
        ComSettings s;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        ComSettings settings;
        uint32_t baud;
        uint8_t byteSize, parity, stopBits;
        // parityCheck is on for the four real parities and off for none. cts goes with hardware
        // flow control, together with the RTS handshake.
        bool parityCheck, cts;
        uint8_t rts;
        bool xonXoff;
    } cases[] = {
        {"start-up settings", ComSettings{}, 9600, 8, LineControl::NoParity,
         LineControl::OneStopBit, false, false, LineControl::RtsDisable, false},
        {"custom rate, 7E2", with([](ComSettings& s) {
             s.baudRate = 250000;
             s.customBaud = true;
             s.dataBits = 7;
             s.parity = Parity::Even;
             s.stopBits = StopBits::Two;
         }),
         250000, 7, LineControl::EvenParity, LineControl::TwoStopBits, true, false,
         LineControl::RtsDisable, false},
        {"5 bits, 1.5 stop bits, mark", with([](ComSettings& s) {
             s.dataBits = 5;
             s.stopBits = StopBits::OneAndHalf;
             s.parity = Parity::Mark;
         }),
         9600, 5, LineControl::MarkParity, LineControl::OneAndHalfStopBits, true, false,
         LineControl::RtsDisable, false},
        {"odd", with([](ComSettings& s) { s.parity = Parity::Odd; }), 9600, 8,
         LineControl::OddParity, LineControl::OneStopBit, true, false, LineControl::RtsDisable,
         false},
        {"space", with([](ComSettings& s) { s.parity = Parity::Space; }), 9600, 8,
         LineControl::SpaceParity, LineControl::OneStopBit, true, false, LineControl::RtsDisable,
         false},
        {"hardware flow", with([](ComSettings& s) { s.flowControl = FlowControl::Hardware; }), 9600,
         8, LineControl::NoParity, LineControl::OneStopBit, false, true, LineControl::RtsHandshake,
         false},
        {"software flow", with([](ComSettings& s) { s.flowControl = FlowControl::Software; }), 9600,
         8, LineControl::NoParity, LineControl::OneStopBit, false, false, LineControl::RtsDisable,
         true},
    };
    for (const auto& c : cases) {
        const LineControl l = Win32::lineControl(c.settings, driver);
        EXPECT_EQ(l.baudRate, c.baud) << c.name;
        EXPECT_EQ(l.byteSize, c.byteSize) << c.name;
        EXPECT_EQ(l.parity, c.parity) << c.name;
        EXPECT_EQ(l.stopBits, c.stopBits) << c.name;
        EXPECT_EQ(l.parityCheck, c.parityCheck) << c.name;
        EXPECT_EQ(l.outxCtsFlow, c.cts) << c.name;
        EXPECT_EQ(l.rtsControl, c.rts) << c.name;
        // Software flow control has to be set for both directions: outX obeys the other side's
        // XOFF, inX sends our own. One without the other would let one side overrun.
        EXPECT_EQ(l.outX, c.xonXoff) << c.name;
        EXPECT_EQ(l.inX, c.xonXoff) << c.name;
        // DTR off, no DSR handshake, every byte passed as it came, an error never stops reading.
        EXPECT_EQ(l.dtrControl, LineControl::DtrDisable) << c.name;
        EXPECT_FALSE(l.outxDsrFlow || l.dsrSensitivity) << c.name;
        EXPECT_TRUE(l.binary) << c.name;
        EXPECT_FALSE(l.abortOnError || l.discardNull || l.replaceErrors) << c.name;
        // The standard XON and XOFF characters, DC1 and DC3. The driver offered 0 for both, so
        // they must be set even in the rows that do not use software flow control.
        EXPECT_EQ(l.xonChar, 0x11) << c.name;
        EXPECT_EQ(l.xoffChar, 0x13) << c.name;
    }

    // "Custom" keeps the driver's handshake, but holds no line on.
    LineControl handshake = driver;
    // A copy of the driver's values with real handshakes in place of the held lines. DSR flow and
    // DSR sensitivity are already on from above, and inX was never set, which is why the checks
    // expect it to be off.
    handshake.outxCtsFlow = true;
    handshake.rtsControl = LineControl::RtsToggle;
    handshake.dtrControl = LineControl::DtrHandshake;
    handshake.outX = true;
    const LineControl custom = Win32::lineControl(
        with([](ComSettings& s) { s.flowControl = FlowControl::Custom; }), handshake);
    EXPECT_TRUE(custom.outxCtsFlow && custom.outxDsrFlow && custom.dsrSensitivity && custom.outX);
    EXPECT_FALSE(custom.inX);
    EXPECT_EQ(custom.rtsControl, LineControl::RtsToggle);
    EXPECT_EQ(custom.dtrControl, LineControl::DtrHandshake);
    // The same settings with the plain driver values: DtrEnable and RtsEnable just hold a line on
    // and are turned off, whereas the toggle and handshake modes above passed through.
    const LineControl held = Win32::lineControl(
        with([](ComSettings& s) { s.flowControl = FlowControl::Custom; }), driver);
    EXPECT_EQ(held.rtsControl, LineControl::RtsDisable);
    EXPECT_EQ(held.dtrControl, LineControl::DtrDisable);
}

TEST(Win32PortMapping, LineErrors) {
    // The flags are bits and can arrive together: 0x1f is 0x10 + 0x8 + 0x4 + 0x2 + 0x1 and yields
    // four errors, because both kinds of overrun share one. A full transmit buffer is not a line
    // error and gives 0.
    const std::pair<unsigned long, ComErrors> cases[] = {
        {0, 0},
        {0x8 /* CE_FRAME */, FramingError},
        {0x4 /* CE_RXPARITY */, ParityError},
        {0x2 /* CE_OVERRUN */, OverrunError},
        {0x1 /* CE_RXOVER */, OverrunError},
        {0x10 /* CE_BREAK */, BreakError},
        {0x100 /* CE_TXFULL */, 0},
        {0x1f, FramingError | ParityError | OverrunError | BreakError}};
    for (auto [flags, errors] : cases)
        EXPECT_EQ(Win32::lineErrors(flags), errors) << flags;
}

TEST(Win32PortMapping, PortNames) {
    const std::pair<const char*, const char*> cases[] = {{"COM1", "COM1"},
                                                         {"com17", "COM17"},
                                                         {" 42 ", "COM42"},
                                                         {"COM255", "COM255"},
                                                         {"COM256", ""},
                                                         {"COM0", ""},
                                                         {"COM007", ""},
                                                         {"\\\\.\\COM23", "COM23"},
                                                         {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},
                                                         {"\\\\.\\C:", ""},
                                                         {"\\\\.\\pipe\\x", ""},
                                                         {"\\\\?\\COM3", ""},
                                                         {"C:\\Windows\\win.ini", ""},
                                                         {"/dev/ttyUSB0", ""},
                                                         {"ttyUSB0", ""},
                                                         {"", ""}};
    for (auto [value, port] : cases)
        EXPECT_EQ(Win32::parsePortName(QString::fromLatin1(value)), QString::fromLatin1(port))
            << value;
    EXPECT_EQ(Win32::devicePath(QStringLiteral("COM17")), QStringLiteral("\\\\.\\COM17"));
    EXPECT_EQ(Win32::devicePath(QStringLiteral("\\\\.\\CNCA0")), QStringLiteral("\\\\.\\CNCA0"));
    EXPECT_EQ(Win32::comNumber(QStringLiteral("com9")), 9);
    // 0 means that this is no COM name; it cannot be mistaken for a port, since COM0 is refused.
    EXPECT_EQ(Win32::comNumber(QStringLiteral("CNCA0")), 0);
}

TEST(Win32PortMapping, PortListFromRegistryAndInstaller) {
    // The registry list decides what is shown and these devices supply the details. LPT1 is
    // therefore here to be ignored: no registry entry names it.
    const std::vector<Win32::PortDevice> devices = {
        {QStringLiteral("COM17"),
         QStringLiteral("USB Serial Port (COM17)"),
         QStringLiteral("FTDI"),
         {QStringLiteral("FTDIBUS\\COMPORT&VID_0403&PID_6001")},
         QStringLiteral("FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000")},
        {QStringLiteral("COM5"),
         QStringLiteral("USB-SERIAL CH340 (COM5)"),
         QStringLiteral("wch.cn"),
         {QStringLiteral("USB\\VID_1A86&PID_7523&REV_0264"),
          QStringLiteral("USB\\VID_1A86&PID_7523")},
         QStringLiteral("USB\\VID_1A86&PID_7523\\5&2C0E4B2B&0&1")},
        {QStringLiteral("COM1"),
         QStringLiteral("Kommunikationsanschluss (COM1)"),
         QStringLiteral("(Standardanschlusstypen)"),
         {QStringLiteral("ACPI\\PNP0501")},
         QStringLiteral("ACPI\\PNP0501\\0")},
        {QStringLiteral("COM9"),
         QStringLiteral("Silicon Labs CP210x (COM9)"),
         QStringLiteral("Silicon Labs"),
         {QStringLiteral("USB\\VID_10C4&PID_EA60&REV_0100")},
         QStringLiteral("USB\\VID_10C4&PID_EA60\\0001")},
        {QStringLiteral("LPT1"), QStringLiteral("Druckeranschluss (LPT1)"), {}, {}, {}}};
    // As the registry holds them: unsorted, some twice, one that Wine links without a device,
    // and a com0com device that is no COM port.
    const QStringList serialComm = {QStringLiteral("COM17"), QStringLiteral("COM5"),
                                    QStringLiteral("COM1"),  QStringLiteral("COM33"),
                                    QStringLiteral("COM9"),  QStringLiteral("com5"),
                                    QStringLiteral("CNCA0"), QStringLiteral("CNCA0")};
    // Sorted by number, so COM9 comes before COM17, which a text sort would reverse. The two
    // spellings of COM5 become one entry, and COM33 remains with its name alone. CNCA0 comes last,
    // under the full name by which it can be opened.
    const std::vector<PortEntry> expected = {
        {QStringLiteral("COM1"),
         QStringLiteral("COM1"),
         QStringLiteral("Kommunikationsanschluss"),
         {},
         {},
         false},
        {QStringLiteral("COM5"),
         QStringLiteral("COM5"),
         QStringLiteral("USB-SERIAL CH340"),
         QStringLiteral("wch.cn"),
         {},
         true},
        {QStringLiteral("COM9"), QStringLiteral("COM9"), QStringLiteral("Silicon Labs CP210x"),
         QStringLiteral("Silicon Labs"), QStringLiteral("0001"), true},
        {QStringLiteral("COM17"), QStringLiteral("COM17"), QStringLiteral("USB Serial Port"),
         QStringLiteral("FTDI"), QStringLiteral("A50285BI"), true},
        {QStringLiteral("COM33"), QStringLiteral("COM33"), {}, {}, {}, false},
        {QStringLiteral("\\\\.\\CNCA0"), QStringLiteral("\\\\.\\CNCA0"), {}, {}, {}, false}};
    const std::vector<PortEntry> ports = Win32::portEntries(serialComm, devices);
    EXPECT_EQ(ports, expected);
    // An ASSERT, so that the test stops here if the list is too short for the indexing that
    // follows.
    ASSERT_EQ(ports.size(), expected.size());
    EXPECT_EQ(ports[3].label(),
              QStringLiteral("COM17  (USB Serial Port, FTDI, Seriennr. A50285BI)"));
    // Without any details the label is the bare name, with no empty parentheses behind it.
    EXPECT_EQ(ports[4].label(), QStringLiteral("COM33"));
    // Whatever is listed can be chosen: its name is one the settings take as it is.
    for (const PortEntry& p : ports)
        EXPECT_EQ(Win32::parsePortName(p.name), p.name) << p.name.toStdString();
    // Three USB adapters: none is taken on its own.
    EXPECT_EQ(onlyUsbAdapter(ports), nullptr);
    // The IDs are found in the adapter's own bus notation too, not just in the USB one. A built-in
    // port has none, and that is told as nullopt.
    EXPECT_EQ(Win32::usbIds(devices[0]), std::pair(QStringLiteral("0403"), QStringLiteral("6001")));
    EXPECT_EQ(Win32::usbIds(devices[2]), std::nullopt);
}

TEST(Win32PortMapping, PermissionAdviceNamesWindowsRemedies) {
    // The advice must name the port it was asked about. Otherwise just key words are checked, so
    // the sentences around them can be reworded freely.
    const QString advice = Win32::permissionAdvice(QStringLiteral("COM17"));
    for (const char* part :
         {"COM17", "zweites Wolkenbuch", "Geräte-Manager", "Treiber", "COM-Nummer", "--port"})
        EXPECT_TRUE(advice.contains(QString::fromUtf8(part))) << part;
}
