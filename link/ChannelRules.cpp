// The rules that tie the channel boxes together. Only the user's clicks run
// the click handlers; setChecked from the program emits no clicked signal.
#include "app/Form1.h"

#include <QCheckBox>
#include <QPushButton>

void TForm1::TeleOn() {
    CheckBox8->setChecked(true);
    CheckBox7->setChecked(true);
    CheckBox6->setChecked(true);
    CheckBox5->setChecked(true);
    for (QCheckBox* rc : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        rc->setChecked(false);
    for (QCheckBox* c :
         {CheckBox7, CheckBox6, CheckBox5, CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        c->setEnabled(false);
    LoggerButton->hide();
}

void TForm1::TeleOff() {
    CheckBox8->setChecked(false);
    for (QCheckBox* c :
         {CheckBox7, CheckBox6, CheckBox5, CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        c->setEnabled(true);
}

void TForm1::CheckBox1Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox2Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox3Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox4Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox5Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox6Click(QObject*) {
    SchreibButton1->show();
}

// Serves both "AD2" and "Telemetrie".
void TForm1::CheckBox7Click(QObject*) {
    SchreibButton1->show();
    if (CheckBox8->isChecked())
        TeleOn();
    else
        TeleOff();
}

void TForm1::RadioGroup1Click(QObject*) {
    SchreibButton1->show();
}
