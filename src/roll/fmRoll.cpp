/*
 * Shows who is where in the facility. The constructor builds four grids over their models. Reload
 * reads the location rules and custody rows from the jail database, then recompute turns those
 * rows into a roll at the clock's current time. Reload runs once at construction and again on each
 * change-feed signal, while the timer runs only recompute, so minutes en route and overdue advance
 * without a read. showRoll pushes the roll into the models and restores the officer's cell, and
 * showSelectedLocation fills the present list from every location within the selected one.
 */
#include "roll/fmRoll.h"

#include "roll/LocationRuleStore.h"
#include "roll/RollModels.h"
#include "roll/RollReader.h"

#include "platform/sql/ChangeFeed.h"
#include "platform/sql/EDatabaseError.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Wraps `content` in a group box titled `title`, with a 4-pixel margin so the grid sits just
// inside the frame.
QGroupBox *titled(const QString &title, QWidget *content, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(content);
    return box;
}

// Whether `line` is the location `name` or lies under it on the roll.
bool isWithin(const roll::Roll &roll, const roll::LocationCount &line, const QString &name)
{
    // Walks up from `line` through each parent the roll gives back, stopping when roll.location
    // yields null; for example, a cell under a pod under a building matches the building's name on
    // its third step.
    for (const roll::LocationCount *at = &line; at; at = roll.location(at->parent)) {
        if (at->name == name)
            return true;
    }
    return false;
}

} // namespace

TfrmRoll::TfrmRoll(RollContext context, QWidget *parent)
    : TVelmoraThemeForm(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("frmRoll"));
    setWindowTitle(QStringLiteral("Roll"));
    setModal(false);
    buildControls();
    // Each change the feed reports makes a full read again; a feed failure leaves the roll as last
    // read and says so in the state line.
    connect(&m_context.feed, &ChangeFeed::changed, this, &TfrmRoll::Reload);
    connect(&m_context.feed, &ChangeFeed::failed, this, [this](const QString &message) {
        lblState->setText(
            QStringLiteral("Moves at other stations are not followed: %1").arg(message));
    });
    // The timer only recomputes from the rows already held, every MinuteMilliseconds (30 s), so
    // elapsed times move between reads without touching the database.
    m_minutes = new QTimer(this);
    connect(m_minutes, &QTimer::timeout, this, &TfrmRoll::recompute);
    m_minutes->start(MinuteMilliseconds);
    resize(1120, 720);
    AfterConstruction();
    // Reload comes last, after the labels, grids and models exist, since it writes into all of
    // them.
    Reload();
}

TfrmRoll::~TfrmRoll() = default;

void TfrmRoll::buildControls()
{
    m_locations = new RollLocationsModel(this);
    m_present = new RollInmatesModel(RollInmatesModel::List::Present, this);
    m_enRoute = new RollInmatesModel(RollInmatesModel::List::EnRoute, this);
    m_unaccounted = new RollInmatesModel(RollInmatesModel::List::Unaccounted, this);
    const QString level = m_context.juvenileViewLevel;
    IUserPrompts &prompts = m_context.prompts;

    lblTotals = new QLabel(this);
    lblTotals->setObjectName(QStringLiteral("lblTotals"));
    QFont bold = lblTotals->font();
    bold.setBold(true);
    lblTotals->setFont(bold);
    lblState = new QLabel(this);
    lblState->setObjectName(QStringLiteral("lblState"));

    grdLocations = newMaskedGrid(QStringLiteral("grdLocations"), m_locations, level, prompts, this);
    grdPresent = newMaskedGrid(QStringLiteral("grdPresent"), m_present, level, prompts, this);
    grdEnRoute = newMaskedGrid(QStringLiteral("grdEnRoute"), m_enRoute, level, prompts, this);
    grdUnaccounted
        = newMaskedGrid(QStringLiteral("grdUnaccounted"), m_unaccounted, level, prompts, this);
    connect(grdLocations->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &TfrmRoll::showSelectedLocation);
    // The selection model is connected again after every reset of the locations model;
    // Qt::UniqueConnection keeps the same slot from being connected twice when the selection model
    // is the same one.
    connect(m_locations, &QAbstractItemModel::modelReset, this, [this] {
        connect(grdLocations->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmRoll::showSelectedLocation, Qt::UniqueConnection);
    });

    lblPresent = new QLabel(QStringLiteral("Select a location to see who is there."), this);
    lblPresent->setObjectName(QStringLiteral("lblPresent"));
    auto *presentBox = new QWidget(this);
    auto *presentLayout = new QVBoxLayout(presentBox);
    presentLayout->setContentsMargins(0, 0, 0, 0);
    presentLayout->addWidget(lblPresent);
    presentLayout->addWidget(grdPresent);

    auto *top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(titled(QStringLiteral("&Locations"), grdLocations, top));
    top->addWidget(presentBox);
    top->setSizes({ 600, 520 });
    auto *bottom = new QSplitter(Qt::Horizontal, this);
    bottom->addWidget(titled(QStringLiteral("&En route"), grdEnRoute, bottom));
    bottom->addWidget(titled(QStringLiteral("&Unaccounted for"), grdUnaccounted, bottom));
    bottom->setSizes({ 600, 520 });
    auto *parts = new QSplitter(Qt::Vertical, this);
    parts->addWidget(top);
    parts->addWidget(bottom);
    parts->setSizes({ 420, 240 });

    btnCount = new QPushButton(QStringLiteral("&Count…"), this);
    btnCount->setObjectName(QStringLiteral("btnCount"));
    // Does nothing until the station has set OpenCount; an empty selection opens a count for the
    // whole facility.
    connect(btnCount, &QPushButton::clicked, this, [this] {
        if (OpenCount)
            OpenCount(SelectedLocation());
    });
    btnClose = new QPushButton(QStringLiteral("Cl&ose"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblState, 1);
    buttons->addWidget(btnCount);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblTotals);
    layout->addWidget(parts, 1);
    layout->addLayout(buttons);
}

void TfrmRoll::Reload()
{
    // The rules are assigned before the rows are read, so if reading the custody rows throws,
    // m_site already holds the new rules while m_rows stays as last read.
    try {
        roll::RollReader reader(m_context.jail);
        m_site = roll::LocationRuleStore(m_context.jail).read(m_context.defaultTransitMinutes);
        m_rows = reader.custody(m_context.facility);
        lblState->setText(
            QStringLiteral("Read at %1; moves at other stations show as they are made.")
                .arg(m_context.clock.now().toString(QStringLiteral("HH:mm:ss"))));
    } catch (const EDatabaseError &error) {
        // The last roll stays on screen, and says how old it is.
        lblState->setText(
            QStringLiteral("The roll could not be read again: %1").arg(error.message()));
    }
    // Runs after a failed read too, so the roll still moves to the clock's current time using the
    // rows held.
    recompute();
}

void TfrmRoll::recompute()
{
    m_roll = roll::computeRoll(m_site, m_context.facility, m_rows, m_context.clock.now());
    showRoll();
}

void TfrmRoll::showRoll()
{
    // The officer's cell stays where it was, row and column, across reads.
    const QString selected = SelectedLocation();
    // A grid with no current cell gives column -1; clamping to 0 lets the restored selection land
    // on the first column.
    const int column = std::max(0, grdLocations->currentIndex().column());
    const roll::RollTotals &t = m_roll.totals;
    // With 40 in custody, 35 in, 3 en route and 2 unaccounted for, the line ends "in custody 40 =
    // in 35 + en route 3 + unaccounted for 2"; the facility's description replaces its code when
    // there is one.
    QString totals = QStringLiteral("%1 at %2: in custody %3 = in %4 + en route %5 + "
                                    "unaccounted for %6")
                         .arg(m_roll.facilityDescription.isEmpty() ? m_roll.facility
                                                                   : m_roll.facilityDescription,
                             m_roll.moment.toString(QStringLiteral("HH:mm")))
                         .arg(t.inCustody)
                         .arg(t.in)
                         .arg(t.enRoute)
                         .arg(t.unaccounted);
    // When the totals are not balanced, the line adds the accounted-for figure and the roll's
    // differences joined by semicolons.
    if (!t.balanced())
        totals += QStringLiteral("; the totals do not add up (%1 counted): %2")
                      .arg(t.accountedFor())
                      .arg(m_roll.differences.join(QStringLiteral("; ")));
    lblTotals->setText(totals);
    m_locations->setRoll(m_roll);
    m_enRoute->setInmates(m_roll.enRoute);
    m_unaccounted->setInmates(m_roll.unaccounted);
    // The models are reset before the selection is restored by name, since a reset can move the
    // location to another row.
    if (!selected.isEmpty())
        selectLocation(selected, column);
    showSelectedLocation();
}

QString TfrmRoll::SelectedLocation() const
{
    // A null line gives an empty name, meaning no location is selected.
    const roll::LocationCount *line = m_locations->line(grdLocations->currentIndex().row());
    return line ? line->name : QString();
}

void TfrmRoll::SelectLocation(const QString &location)
{
    // Outside callers always land on the Location column, unlike the restore in showRoll, which
    // keeps the officer's column.
    selectLocation(location, RollLocationsModel::Location);
}

void TfrmRoll::selectLocation(const QString &location, int column)
{
    const int row = m_locations->rowOf(location);
    // A name not on the roll is ignored, leaving the current cell as it is.
    if (row >= 0)
        grdLocations->setCurrentIndex(m_locations->index(row, column));
}

void TfrmRoll::showSelectedLocation()
{
    const roll::LocationCount *line = m_locations->line(grdLocations->currentIndex().row());
    if (!line) {
        lblPresent->setText(QStringLiteral("Select a location to see who is there."));
        m_present->setInmates({});
        return;
    }
    // A parent lists everyone under it, as its numbers count them.
    QList<roll::RollInmate> present;
    // Each location is tested with isWithin against the selected name, so the list gathers the
    // selected location and everything under it, in roll order.
    for (const roll::LocationCount &other : m_roll.locations) {
        if (isWithin(m_roll, other, line->name))
            present += other.present;
    }
    // The header shows inTotal of the selected line, not the size of the gathered list.
    lblPresent->setText(QStringLiteral("At %1: %2").arg(line->name).arg(line->inTotal));
    m_present->setInmates(present);
}
