/*
 * Lets the user type a scale, an offset and a unit text for each channel and turns them into a
 * ChannelUnits. The constructor builds one row of fields per channel and fills them through
 * setFields. OK leads to accept, which reads all rows into a local copy and replaces units_ only
 * when each of them passes; the first bad field stops it and showError points there. Cancelling
 * therefore leaves units_ as it was passed in.
 */
#include "app/analysis/UnitsDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

UnitsDialog::UnitsDialog(const ChannelUnits& units, QWidget* parent)
    : QDialog(parent), units_(units) {
    setObjectName(QStringLiteral("unitsDialog"));
    setWindowTitle(QStringLiteral("Einheiten der Kanäle"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Wert = Zählwert des Loggers × Faktor + Offset. Ein leeres Feld gilt als "
                       "Faktor 1 und Offset 0; ohne Angaben zeigt ein Kanal die Rohwerte."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* grid = new QGridLayout;
    const QStringList heads{QStringLiteral("Kanal"), QStringLiteral("Faktor"),
                            QStringLiteral("Offset"), QStringLiteral("Einheit")};
    for (int col = 0; col < heads.size(); ++col)
        grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(heads[col]), this), 0, col);
    for (Channel c : AllChannels) {
        // The index picks both the slot in the field arrays and the grid row, one further down
        // because row 0 holds the headings.
        const int i = channelIndex(c);
        const QString key = channelKey(c);
        grid->addWidget(new QLabel(channelName(c), this), i + 1, 0);
        scaleEdits[i] = new QLineEdit(this);
        scaleEdits[i]->setObjectName(key + QStringLiteral("Scale"));
        offsetEdits[i] = new QLineEdit(this);
        offsetEdits[i]->setObjectName(key + QStringLiteral("Offset"));
        unitEdits[i] = new QLineEdit(this);
        unitEdits[i]->setObjectName(key + QStringLiteral("Unit"));
        unitEdits[i]->setMaxLength(MaxUnitLength);
        unitEdits[i]->setPlaceholderText(QStringLiteral("z. B. m"));
        grid->addWidget(scaleEdits[i], i + 1, 1);
        grid->addWidget(offsetEdits[i], i + 1, 2);
        grid->addWidget(unitEdits[i], i + 1, 3);
    }
    layout->addLayout(grid);
    // Only after the loop: setFields writes to every field and needs them all created.
    setFields(units);

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("unitsError"));
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    errorLabel->hide();
    layout->addWidget(errorLabel);

    auto* buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    rawButton = buttons->addButton(QStringLiteral("Alle Rohwerte"), QDialogButtonBox::ResetRole);
    okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &UnitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UnitsDialog::reject);
    // A button with the reset role triggers neither accepted nor rejected, so its own click is
    // connected. It rewrites the fields alone; units_ changes with OK, and cancelling still drops
    // the reset.
    connect(rawButton, &QPushButton::clicked, this, [this] { setFields(ChannelUnits{}); });
    layout->addWidget(buttons);
}

void UnitsDialog::setFields(const ChannelUnits& units) {
    for (int i = 0; i < ChannelCount; ++i) {
        scaleEdits[i]->setText(plainNumber(units[i].scale));
        offsetEdits[i]->setText(plainNumber(units[i].offset));
        unitEdits[i]->setText(units[i].unit);
    }
}

// Selecting the whole text lets the next key typed replace the bad entry.
void UnitsDialog::showError(const QString& text, QLineEdit* field) {
    errorLabel->setText(text);
    errorLabel->show();
    field->setFocus();
    field->selectAll();
}

void UnitsDialog::accept() {
    ChannelUnits given;
    for (Channel c : AllChannels) {
        const int i = channelIndex(c);
        // Reads one field into target, or shows the error and returns false, which ends accept. A
        // blank field counts as the given default: an empty row gives scale 1 and offset 0.
        const auto read = [&](QLineEdit* field, double empty, const QString& what, double& target) {
            if (field->text().trimmed().isEmpty()) {
                target = empty;
                return true;
            }
            const std::optional<double> v = parseDecimal(field->text());
            if (!v) {
                showError(QStringLiteral("%1: %2 „%3“ ist keine Zahl.")
                              .arg(channelName(c), what, field->text().trimmed()),
                          field);
                return false;
            }
            target = *v;
            return true;
        };
        ChannelUnit& u = given[i];
        if (!read(scaleEdits[i], 1, QStringLiteral("Der Faktor"), u.scale)) return;
        if (!read(offsetEdits[i], 0, QStringLiteral("Der Offset"), u.offset)) return;
        u.unit = unitEdits[i]->text().trimmed();
        // The row is judged as a whole once its numbers are read. The message needs one field to
        // point to: the scale if it is 0, else the unit.
        if (const QString why = unitError(u); !why.isEmpty()) {
            showError(QStringLiteral("%1: %2").arg(channelName(c), why),
                      u.scale == 0 ? scaleEdits[i] : unitEdits[i]);
            return;
        }
    }
    // Reached only when no row failed, so units_ never holds a mix of old and new rows.
    units_ = given;
    errorLabel->hide();
    QDialog::accept();
}
