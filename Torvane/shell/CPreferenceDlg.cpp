/*
 * Shows the preferences in a separate panel window above a dimmed dialog and stores them when Yes
 * is clicked. The constructor builds the controls and fills them from the configuration, the map
 * page and CGlobalAppData; edits stay in the controls until _q_buttonClicked writes them back,
 * mostly through savePreferences. Changing the map loads that map's key, and m_pageKey remembers
 * the key last read, so that saving can tell whether the page needs writing. The panel is a window
 * of its own, so the dialog has to centre, show and hide it in its own handlers.
 */
#include "CPreferenceDlg.h"

#include "DimmingLayer.h"

#include "AppConfig.h"
#include "CGlobalAppData.h"
#include "CMessageBox.h"
#include "LanguageList.h"
#include "MapKey.h"
#include "RoundedPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

// A stored index outside the box's items selects fallback instead of
// leaving the box without a current item.
void selectStored(QComboBox* box, int index, int fallback)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : fallback);
}

QToolButton* browseButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("..."));
    button->setFixedSize(30, 22);
    return button;
}

}  // namespace

CPreferenceDlg::CPreferenceDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Opacity covers the dialog and the child widgets inside its window; the panel is a separate
    // window and stays opaque.
    setWindowOpacity(0.5);
    setStyleSheet(QStringLiteral("CPreferenceDlg{background:black;}QLineEdit{border:1px solid gray;}"));

    m_panel = new QFrame(this, Qt::Dialog | Qt::FramelessWindowHint);
    m_panel->setMinimumSize(400, 150);
    // Events of the panel go to that window, not to the dialog, so they are caught with a filter.
    m_panel->installEventFilter(this);
    new DimmingLayer(this, m_panel, Qt::black);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(24, 24, 24, 20);
    grid->setSizeConstraint(QLayout::SetNoConstraint);

    auto* renderLabel = new QLabel(tr("Video renderer"), m_panel);
    auto* decodeLabel = new QLabel(tr("HardWare-acclerated decoding"), m_panel);
    auto* mapLabel = new QLabel(tr("Map"), m_panel);
    m_keyLabel = new QLabel(tr("Key:"), m_panel);
    auto* languageLabel = new QLabel(tr("Language:"), m_panel);
    auto* picLabel = new QLabel(tr("PicturePath:"), m_panel);
    auto* recLabel = new QLabel(tr("RecordPath:"), m_panel);

    m_renderBox = new QComboBox(m_panel);
    m_renderBox->addItem(tr("Windows GDI"));
    m_renderBox->addItem(tr("Direct3D9"));
    m_decodeBox = new QComboBox(m_panel);
    m_decodeBox->addItem(tr("Disable"));
    m_decodeBox->addItem(QStringLiteral("Dxva 2.0"));
    m_mapBox = new QComboBox(m_panel);
    // The data is the map number that picks the page. savePreferences compares the data but stores
    // the position, so the two have to stay equal.
    m_mapBox->addItem(tr("Baidu"), 0);
    m_mapBox->addItem(tr("GaoDe"), 1);
    m_mapBox->addItem(tr("Google"), 2);
    m_languageBox = new QComboBox(m_panel);
    for (QComboBox* box : {m_renderBox, m_decodeBox, m_mapBox, m_languageBox})
        box->setMaximumWidth(140);

    m_keyEdit = new QLineEdit(m_panel);
    // Connected after the items are in, since adding the first one already changes the index, and
    // after m_keyEdit exists, since the slot fills it.
    connect(m_mapBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CPreferenceDlg::onIndexChanged);
    m_keyEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // The key is pasted into a script address: key characters only.
    m_keyEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_-]{0,256}")), m_keyEdit));

    fillLanguageBox();

    int mapIndex = 0;
    {
        auto config = openConfig();
        selectStored(m_renderBox, config->value("HardwareAcceleration/RenderType", 1).toInt(), 1);
        m_decodeBox->setCurrentIndex(config->value("HardwareAcceleration/Dxva2", false).toBool() ? 1 : 0);
        selectStored(m_mapBox, config->value("Map/Index", 0).toInt(), 0);
        mapIndex = m_mapBox->currentData().toInt();
    }
    if (oemCustom == 1)
        m_keyEdit->setEnabled(false);
    // Needed although the slot is connected: a stored map 0 leaves the index unchanged and emits
    // no signal.
    readMapKey(mapIndex);

    CGlobalAppData* state = CGlobalAppData::instance();
    m_picPathEdit = new QLineEdit(state->capturePath(), m_panel);
    m_recPathEdit = new QLineEdit(state->recordPath(), m_panel);
    for (QLineEdit* field : {m_picPathEdit, m_recPathEdit}) {
        // The user can change the paths only through the browse buttons; cursor position 0 shows
        // the start of a long path.
        field->setEnabled(false);
        field->setCursorPosition(0);
    }
    QToolButton* picBrowse = browseButton(m_panel);
    QToolButton* recBrowse = browseButton(m_panel);
    connect(picBrowse, &QToolButton::clicked, this, &CPreferenceDlg::onBrowserPicPath);
    connect(recBrowse, &QToolButton::clicked, this, &CPreferenceDlg::onBrowserRecPath);

    m_buttonBox = new QDialogButtonBox(m_panel);
    m_buttonBox->setCenterButtons(true);
    m_buttonBox->addButton(tr("Yes"), QDialogButtonBox::YesRole);
    m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &CPreferenceDlg::_q_buttonClicked);

    grid->addWidget(renderLabel, 0, 0);
    grid->addWidget(m_renderBox, 0, 1);
    grid->addWidget(decodeLabel, 1, 0);
    grid->addWidget(m_decodeBox, 1, 1);
    grid->addWidget(mapLabel, 2, 0);
    grid->addWidget(m_mapBox, 2, 1);
    grid->addWidget(m_keyLabel, 3, 0);
    grid->addWidget(m_keyEdit, 3, 1);
    grid->addWidget(languageLabel, 4, 0);
    grid->addWidget(m_languageBox, 4, 1);
    grid->addWidget(picLabel, 5, 0);
    grid->addWidget(m_picPathEdit, 5, 1);
    grid->addWidget(picBrowse, 5, 2);
    grid->addWidget(recLabel, 6, 0);
    grid->addWidget(m_recPathEdit, 6, 1);
    grid->addWidget(recBrowse, 6, 2);
    grid->setRowStretch(4, 100);
    auto* line = new QFrame(m_panel);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 7, 0, 1, 3);
    grid->addWidget(m_buttonBox, 8, 0, 1, 3);

    m_panel->adjustSize();
}

CPreferenceDlg::~CPreferenceDlg() = default;

void CPreferenceDlg::fillLanguageBox()
{
    const QString current = openConfig()->value("Language/OverrideLanguage").toString();
    int selected = 0;
    for (const LanguageItem& item : languageItems(appDir() + "/translations")) {
        m_languageBox->addItem(item.name, item.code);
        // The item was just added, so its position is count() - 1. A stored code without a match
        // leaves entry 0 selected.
        if (!item.code.isEmpty() && item.code == current)
            selected = m_languageBox->count() - 1;
    }
    m_languageBox->setCurrentIndex(selected);
}

void CPreferenceDlg::readMapKey(int mapIndex)
{
    QString key;
    // The :: reaches the free function; without it the name would find this method. On failure
    // neither the field nor m_pageKey is touched.
    if (::readMapKey(appDir() + mapPageFor(mapIndex).page, mapPageFor(mapIndex), &key)) {
        m_keyEdit->setText(key);
        m_pageKey = key;
    }
}

bool CPreferenceDlg::writeMapKey(int mapIndex)
{
    return ::writeMapKey(appDir() + mapPageFor(mapIndex).page, mapPageFor(mapIndex), m_keyEdit->text());
}

void CPreferenceDlg::onIndexChanged(int)
{
    // Text typed for the former map is replaced when the new map's key can be read.
    readMapKey(m_mapBox->currentData().toInt());
}

void CPreferenceDlg::onBrowserPicPath()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select the path for capture"), CGlobalAppData::instance()->capturePath(),
        QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string and leaves the field alone. The chosen folder
    // goes to CGlobalAppData only after Yes.
    if (!folder.isEmpty()) {
        m_picPathEdit->setText(folder);
        m_picPathEdit->setCursorPosition(0);
    }
}

void CPreferenceDlg::onBrowserRecPath()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select the path for record"), CGlobalAppData::instance()->recordPath(),
        QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) {
        m_recPathEdit->setText(folder);
        m_recPathEdit->setCursorPosition(0);
    }
}

// Handles both buttons. They were added by text, so standardButton gives NoButton and done gets 0
// for either.
void CPreferenceDlg::_q_buttonClicked(QAbstractButton* button)
{
    // Saving runs while the dialog is still visible, as it can open message boxes with it as
    // parent. Cancel skips this, so the edited values are dropped.
    if (m_buttonBox->buttonRole(button) == QDialogButtonBox::YesRole) {
        CGlobalAppData* state = CGlobalAppData::instance();
        state->setCapturePath(m_picPathEdit->text());
        state->setRecordPath(m_recPathEdit->text());
        savePreferences(m_languageBox->currentData().toString());
    }
    // The panel goes after its modal layer (see CMessageBox).
    done(static_cast<int>(m_buttonBox->standardButton(button)));
    m_panel->hide();
}

void CPreferenceDlg::savePreferences(const QString& language)
{
    const int mapIndex = m_mapBox->currentData().toInt();
    const QString key = m_keyEdit->text();

    CGlobalAppData* state = CGlobalAppData::instance();
    auto config = openConfig();
    // Decoder and renderer are stored at once and ask for no restart; the early return below is
    // taken when nothing else changed.
    state->hardwareDecoding = m_decodeBox->currentIndex() != 0;
    config->setValue("HardwareAcceleration/Dxva2", state->hardwareDecoding.load());
    state->renderType = m_renderBox->currentIndex();
    config->setValue("HardwareAcceleration/RenderType", state->renderType.load());

    const int storedMap = config->value("Map/Index", 0).toInt();
    const QString storedLanguage = config->value("Language/OverrideLanguage").toString();
    // m_pageKey is the key last read from a page, so loading another map's key does not count as
    // an edit.
    const bool keyChanged = key != m_pageKey;
    if (language == storedLanguage && mapIndex == storedMap && !keyChanged)
        return;

    QString text;
    if (oemCustom == 1)
        text = tr("The change will take effect after a restart of Tressel Play.");
    else if (oemCustom == 2)
        text = tr("The change will take effect after a restart of Pemvo Play.");
    else
        text = tr("The change will take effect after a restart of Torvane.");
    // Returns 0 for Restart Now, 1 for Restart Later and -1 for Escape. The settings below are
    // stored whatever the answer, which decides only about the restart.
    const int answer = QMessageBox::information(this, tr("Restart required"), text,
                                                tr("Restart Now"), tr("Restart Later"),
                                                QString(), 0, -1);

    // An empty code means no override, so the entry is removed and later reads as an empty string
    // again.
    if (language.isEmpty())
        config->remove("Language/OverrideLanguage");
    else
        config->setValue("Language/OverrideLanguage", language);
    config->setValue("Map/Index", m_mapBox->currentIndex());
    // Flushes the values before a restart is requested, so that the next start reads them.
    config->sync();
    // An unchanged key leaves the page alone; a key that cannot be written
    // is said, never reported as saved.
    if (keyChanged && !writeMapKey(mapIndex)) {
        CMessageBox::warning(this, tr("Tips"),
                             tr("The key could not be saved in the map page %1.")
                                 .arg(QDir::toNativeSeparators(appDir() + mapPageFor(mapIndex).page)));
    }

    // exit() only asks the event loop to end with this code; control returns here, and
    // _q_buttonClicked still closes the dialog.
    if (answer == 0)
        QCoreApplication::exit(kRestartExitCode);
}

// Escape or closing the dialog comes here and saves nothing. The Cancel button goes through
// _q_buttonClicked instead.
void CPreferenceDlg::reject()
{
    QDialog::reject();
    m_panel->hide();
}

bool CPreferenceDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && panelWindowEvent(this, m_panel, event, dialogPanelFill()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CPreferenceDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    centrePanel();
}

void CPreferenceDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed before it is shown, so the panel does not appear elsewhere first. Showing the dialog
    // does not show it, as Qt skips children that are windows.
    centrePanel();
    showPanelWindow(m_panel);
}

void CPreferenceDlg::centrePanel()
{
    centrePanelOver(this, m_panel);
}
