#pragma once
// The main window: its controls, the shell commands and the command handlers of
// every subsystem. Handlers of the logger link live in link/, those of the
// flight data in flightdata/.

#include "app/AppState.h"
#include "app/Canvas.h"
#include "app/StatusBar.h"
#include "link/ComPort.h"

#include <QGroupBox>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

// A group of radio buttons with an item index; Click is emitted for user clicks only.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    // Selects an item (-1: none) without running the click handler.
    void SetItemIndex(int index);
    QList<QRadioButton*> Items;
  signals:
    void Click();
};

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // The device is the system's serial port unless a test hands in another one.
    explicit TForm1(std::unique_ptr<SerialDevice> device = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as on the form.
    QWidget* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* SaveButton;
    QToolButton* SetupButton;
    QToolButton* ExitButton;
    QPushButton* Startbutton;
    QPushButton* LoggerButton;
    QPushButton* ResetButton1;
    QLabel* Label1;
    TImage* Image1;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox6;
    QCheckBox* CheckBox7;
    QCheckBox* CheckBox8;
    QPushButton* SchreibButton1;
    TRadioGroup* RadioGroup1;
    TStatusBar* StatusBar1;
    std::unique_ptr<TComPort> ComPort1;

    // Shell (app/).
    void FormCreate(QObject* Sender = nullptr);
    void FormInit(QObject* Sender = nullptr);
    void ResetButton1Click(QObject* Sender = nullptr);
    void ExitButtonClick(QObject* Sender = nullptr);
    void ToolButton1Click(QObject* Sender = nullptr);
    void Bremse();
    // Prints the client area on the printer, at the screen's physical size.
    void PrintWindow(class QPrinter& printer);

    // Logger link (link/).
    void SetupButtonClick(QObject* Sender = nullptr);
    void OpenLink();
    bool Empfang();
    void ComPort1Rx80Full(QObject* Sender = nullptr);
    void StartbuttonClick(QObject* Sender = nullptr);
    void SchreibButton1Click(QObject* Sender = nullptr);
    void TeleOn();
    void TeleOff();
    void CheckBox1Click(QObject* Sender = nullptr);
    void CheckBox2Click(QObject* Sender = nullptr);
    void CheckBox3Click(QObject* Sender = nullptr);
    void CheckBox4Click(QObject* Sender = nullptr);
    void CheckBox5Click(QObject* Sender = nullptr);
    void CheckBox6Click(QObject* Sender = nullptr);
    void CheckBox7Click(QObject* Sender = nullptr);
    void RadioGroup1Click(QObject* Sender = nullptr);

    // Flight data (flightdata/).
    void LoggerButtonClick(QObject* Sender = nullptr);
    void Datenlesen();
    void DrawChartFrame();
    void PlotLivePoint(int n);
    void DrawFinalChart();
    void Image1MouseDown(Qt::MouseButton Button, int X, int Y);
    void SaveButtonClick(QObject* Sender = nullptr);

    // Sets a status panel's text and shows it at once.
    void SetStatus(int panel, const QString& text);

    // Runs a handler as one command: errors end it with the standard error box,
    // and a close request or a queue warning that came meanwhile is handled afterwards.
    void RunCommand(const std::function<void()>& handler);
    bool Busy() const { return CommandRunning; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void BuildControls();
    void ConnectHandlers();
    void Rx80FullEvent();

    bool CommandRunning = false;
    bool CloseRequested = false;
    bool Rx80Pending = false;
    bool Rx80BoxOpen = false;
};
