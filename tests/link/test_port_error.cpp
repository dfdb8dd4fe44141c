// What a failure of the port tells the user: which port, what went wrong and what to do, with
// the serial layer's own words on the last line.
#include "link/SerialDevice.h"
#include "support/PortMessages.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(PortError, SaysWhatWentWrongAndWhatToDo) {
    using Kind = PortError::Kind;
    const QString port = QStringLiteral("/dev/ttyUSB0");
    // The text depends on the kind and the error together. EIO stands in the table three times and
    // must read differently: the port cannot be opened, the connection broke off, or nothing can
    // be sent.
    const struct {
        Kind kind;
        int error;
        const char* says;
        const char* advice;
    } cases[] = {
        {Kind::Open, ENOENT, "gibt es nicht", "Ist der Adapter eingesteckt?"},
        {Kind::Open, ENODEV, "gibt es nicht", "mit der Setup-Taste"},
        {Kind::Open, EBUSY, "von einem anderen Programm benutzt", "Programm beenden"},
        {Kind::Open, ENOTTY, "keine serielle Schnittstelle", "auf der Befehlszeile mit --port"},
        {Kind::Open, EIO, "lässt sich nicht öffnen", "aus- und wieder einstecken"},
        {Kind::Settings, EINVAL, "nimmt diese Einstellungen nicht an", "andere Baudrate"},
        {Kind::Read, EIO, "abgerissen", "Adapter einstecken"},
        {Kind::Write, ETIMEDOUT, "bleiben in /dev/ttyUSB0 hängen", "Flusssteuerung"},
        {Kind::Write, EIO, "lässt sich nichts senden", "Adapter einstecken"},
    };
    for (const auto& c : cases) {
        // An invented line, such as "Technical (system error 5: ...)" for EIO, that must come out
        // again word for word.
        const QString technical = QStringLiteral("Technical") + systemErrorText(c.error);
        const PortError e(c.kind, port, c.error, technical);
        const QString text = e.message();
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.error(), c.error);
        EXPECT_EQ(technicalLine(text), technical);
        // Exactly one line break: the explanation is one line and the technical text the other. A
        // second break would upset whoever splits the message at it.
        EXPECT_EQ(text.count(QLatin1Char('\n')), 1);
        EXPECT_TRUE(explanationOf(text).contains(port));
        EXPECT_TRUE(explanationOf(text).contains(QString::fromUtf8(c.says)));
        EXPECT_TRUE(explanationOf(text).contains(QString::fromUtf8(c.advice)));
    }
}

TEST(PortError, SystemErrorTextIsTheSerialLayersWording) {
    // The text begins with a space, so that it can be appended directly to a sentence, as the test
    // above does.
    EXPECT_EQ(systemErrorText(ENOENT),
              QStringLiteral(" (system error 2: No such file or directory)"));
}
