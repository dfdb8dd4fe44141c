// Placeholders until the logger link is built.
#include "app/Form1.h"

void TForm1::OpenLink() {}
// Returns true for a time-out, not for success.
bool TForm1::Empfang() {
    // An empty read with ceFrame set also clears TimedOut, so false alone does not prove that
    // RxByte holds a new byte.
    if (ComPort1->Read(&AppState.RxByte, 1) == 1)
        AppState.TimedOut = false;
    else
        AppState.TimedOut = (ComPort1->LastErrors() & ceFrame) == 0;
    // The result also stays in AppState, where callers can test it until the next receive.
    return AppState.TimedOut;
}
void TForm1::ComPort1Rx80Full(QObject*) {}
void TForm1::StartbuttonClick(QObject*) {}
void TForm1::SchreibButton1Click(QObject*) {}
void TForm1::TeleOn() {}
void TForm1::TeleOff() {}
void TForm1::CheckBox1Click(QObject*) {}
void TForm1::CheckBox2Click(QObject*) {}
void TForm1::CheckBox3Click(QObject*) {}
void TForm1::CheckBox4Click(QObject*) {}
void TForm1::CheckBox5Click(QObject*) {}
void TForm1::CheckBox6Click(QObject*) {}
void TForm1::CheckBox7Click(QObject*) {}
void TForm1::RadioGroup1Click(QObject*) {}
