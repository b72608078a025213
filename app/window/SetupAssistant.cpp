/*
 * Runs the connection setup as a wizard of six pages over a SetupModel: the hotel database, the
 * account, the channels, the schedule, a preview simulation, and a summary whose button writes the
 * settings. Each page is a SetupPage fed with callbacks: takeAnswers copies the fields into the
 * model's answers, ready says whether to test on its own, test runs a model check, and tested
 * reacts to the outcome. A page runs its test on a worker thread, greys its fields meanwhile, and
 * is complete only after a pass with no change since. A change during a test reruns it when it
 * ends, and a change after a pass undoes the pass. Workers are joined in the page's destructor, in
 * the assistant's destructor and in reject(), and m_answered decides whether cancelling asks
 * first.
 */
#include "app/window/SetupAssistant.h"

#include "app/ModuleSettings.h"
#include "common/ChannelTable.h"
#include "common/Error.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Sets the object name that the findChild() lookups below rely on, and returns the widget so that
// creating and naming it stay one expression.
template <typename Widget> Widget *withName(Widget *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The SQLite files a data folder may hold for the hotel.
const QStringList SqliteFilters{QStringLiteral("*.db"), QStringLiteral("*.sqlite"),
                                QStringLiteral("*.sqlite3")};

// On a folder without settings: the default "Hotel.db" when it is there, else the data folder's
// only other SQLite file; empty when there is none (the page then says to choose one).
QString startingDatabase(const SetupAnswers &answers, const QString &folder) {
    // A default-constructed SetupAnswers gives the defaults. Answers that differ from them come
    // from the folder's own settings and are kept as they are.
    const SetupAnswers defaults;
    if (answers.engine != defaults.engine || answers.database != defaults.database)
        return answers.database;
    const QDir dir(folder);
    // A relative name is looked up in the data folder; the default name is kept when that file
    // exists there.
    if (QFileInfo::exists(dir.filePath(answers.database)))
        return answers.database;
    const QStringList found = dir.entryList(SqliteFilters, QDir::Files, QDir::Name);
    // Two or more candidates are not chosen between: the field is left empty.
    return found.size() == 1 ? found.first() : QString();
}

// A connection's words without the password.
QString withoutPassword(const QString &connection) {
    // Case-insensitive, with any spaces around '=', and the value runs to the next whitespace. For
    // example, "host=h Password = abc user=u" becomes "host=h Password = •••• user=u".
    static const QRegularExpression password(QStringLiteral("(password\\s*=\\s*)\\S+"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString text = connection;
    // \1 keeps the key and its '=' as typed; only the value is masked.
    return text.replace(password, QStringLiteral("\\1••••"));
}

// "lun. 14/12": the French day whatever the system's locale.
QString dayHeading(const QDate &day) {
    // Indexed by dayOfWeek() - 1; QDate counts Monday as 1, so the table starts on Monday.
    static const char *const names[] = {"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."};
    // Two lines: the day's name above its day and month, for a column heading.
    return QStringLiteral("%1\n%2").arg(QLatin1String(names[day.dayOfWeek() - 1]),
                                        day.toString(QStringLiteral("dd/MM")));
}

} // namespace

SetupPage::SetupPage(const QString &title, const QString &testCaption, QWidget *parent)
    : QWizardPage(parent) {
    setTitle(title);
    auto *layout = new QVBoxLayout(this);
    m_testButton = withName(new QPushButton(testCaption, this), "btnTest");
    m_progress = withName(new QProgressBar(this), "barProgress");
    m_progress->setRange(0, 0); // moving: the length of a download is not known
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_result = withName(new QLabel(this), "lblResult");
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch(1);
    layout->addWidget(m_testButton, 0, Qt::AlignLeft);
    layout->addWidget(m_progress);
    layout->addWidget(m_result);
    // The button starts the same test that testIfReady() starts on its own.
    connect(m_testButton, &QPushButton::clicked, this, [this] { runTest(); });
}

SetupPage::~SetupPage() {
    // The worker writes m_outcome and calls the page's test callback, so it is joined before the
    // page's members go.
    waitForTest();
}

void SetupPage::answerChanged() {
    // A running test was started with the earlier values. It is marked to run again when it ends
    // rather than interrupted.
    if (m_worker) {
        m_stale = true;
        return;
    }
    // With no pass there is nothing to undo; a failure message stays until the next test.
    if (!m_passed)
        return;
    m_passed = false;
    m_result->clear();
    // The wizard asks isComplete() again and greys Next until a new test passes.
    emit completeChanged();
}

void SetupPage::runTest() {
    if (m_worker)
        return;
    // The answers are copied into the model here, on the window's thread, before the worker reads
    // them.
    if (takeAnswers)
        takeAnswers();
    m_stale = false;
    m_passed = false;
    setFieldsEnabled(false);
    m_progress->show();
    // Clears the red left by a previous failure.
    m_result->setStyleSheet(QString());
    m_result->setText(progressText);
    // isComplete() is already false here, because m_passed was just cleared.
    emit completeChanged();
    m_worker = QThread::create([this] {
        try {
            // An exception thrown by the check becomes a failed outcome carrying errorMessage()'s
            // text, so nothing leaves the thread's body.
            m_outcome = test ? test() : SetupCheck{true, {}};
        } catch (const std::exception &e) {
            m_outcome = {false, errorMessage(e)};
        }
    });
    // finished is emitted from the worker thread and the receiver is this page, so testEnded()
    // runs queued on the page's thread.
    connect(m_worker, &QThread::finished, this, [this] { testEnded(); });
    m_worker->start();
}

void SetupPage::testEnded() {
    // The thread has already finished, so waiting returns at once and frees it; runTest() and
    // isComplete() then see no worker.
    waitForTest();
    m_progress->hide();
    setFieldsEnabled(true);
    if (m_stale) {
        // A field changed meanwhile: the outcome is of the earlier answer.
        runTest();
        return;
    }
    m_passed = m_outcome.passed;
    m_result->setStyleSheet(m_outcome.passed ? QString() : QStringLiteral("color: #b00020;"));
    // A failure is prefixed and shown in red. The text stays until the next test, or until a
    // change after a pass clears it.
    m_result->setText(m_outcome.passed ? m_outcome.text
                                       : QStringLiteral("Échec du test : ") + m_outcome.text);
    if (tested)
        tested(m_outcome);
    emit completeChanged();
}

void SetupPage::testIfReady() {
    // Starts only when no test runs, none has passed and a ready callback returns true; a page
    // without ready, such as the last one, never tests on its own.
    if (!m_worker && !m_passed && ready && ready())
        runTest();
}

void SetupPage::waitForTest() {
    if (!m_worker)
        return;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

void SetupPage::setFieldsEnabled(bool enabled) {
    // Children are found recursively, so the channel rows built later are included, and the test
    // button is greyed too, so no second test can start meanwhile.
    for (QWidget *field : findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(field) || qobject_cast<QComboBox *>(field) ||
            qobject_cast<QAbstractSpinBox *>(field) || qobject_cast<QAbstractButton *>(field))
            field->setEnabled(enabled);
}

bool SetupPage::isComplete() const {
    // m_passed alone would be false during a test anyway, since runTest() clears it; the worker
    // check also covers the moment before the outcome is read.
    return m_passed && !m_worker;
}

SetupAssistant::SetupAssistant(SetupModel &model, QWidget *parent)
    : QWizard(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("Configurer la connexion – Velmora Tarvix"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnLastPage);
    setButtonText(QWizard::NextButton, QStringLiteral("Suivant"));
    setButtonText(QWizard::BackButton, QStringLiteral("Précédent"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Terminer"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Annuler"));
    // The starting values of every field come from the model's answers.
    SetupAnswers &a = m_model.answers;

    // The data folder and the hotel database.
    auto *database = new SetupPage(QStringLiteral("Dossier de données et base de l'hôtel"),
                                   QStringLiteral("Tester l'ouverture de la base"), this);
    auto *folder =
        withName(new QLabel(QStringLiteral("Dossier de données : <b>%1</b><br>Les paramètres y seront "
                                           "écrits à la dernière étape, après un résumé.")
                                .arg(QDir::toNativeSeparators(m_model.folder()).toHtmlEscaped()),
                            database),
                 "lblDataFolder");
    folder->setWordWrap(true);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *engine = withName(new QComboBox(database), "cbxEngine");
    engine->addItems({QStringLiteral("sqlite"), QStringLiteral("postgresql"), QStringLiteral("odbc")});
    // setCurrentText() selects only an item that exists, so an engine outside the three leaves the
    // first item, sqlite, selected.
    engine->setCurrentText(a.engine);
    auto *location = withName(new QLineEdit(startingDatabase(a, m_model.folder()), database), "edtDatabase");
    location->setPlaceholderText(QStringLiteral("choisissez le fichier de la base avec « Parcourir… »"));
    location->setToolTip(QStringLiteral("SQLite : le fichier de la base. PostgreSQL et ODBC : host=… port=… "
                                        "dbname=… user=… password=… (ODBC : driver=…)"));
    auto *browse = withName(new QPushButton(QStringLiteral("Parcourir…"), database), "btnBrowse");
    auto *locationRow = new QHBoxLayout;
    locationRow->addWidget(location, 1);
    locationRow->addWidget(browse);
    auto *databaseForm = new QFormLayout;
    databaseForm->addRow(folder);
    databaseForm->addRow(QStringLiteral("Moteur"), engine);
    databaseForm->addRow(QStringLiteral("Fichier ou connexion"), locationRow);
    // The form is inserted above the stretch SetupPage put first, so the fields sit at the top and
    // the test controls at the bottom.
    static_cast<QVBoxLayout *>(database->layout())->insertLayout(0, databaseForm);
    database->progressText = QStringLiteral("Ouverture de la base…");
    // The lambdas hold the widgets by pointer; the widgets are children of the page, which the
    // assistant owns.
    database->takeAnswers = [this, engine, location] {
        m_model.answers.engine = engine->currentText();
        m_model.answers.database = location->text().trimmed();
    };
    // The database page tests on its own as soon as a location is given.
    database->ready = [location] { return !location->text().trimmed().isEmpty(); };
    database->test = [this] {
        SetupCheck check = m_model.checkDatabase();
        if (!check.passed)
            check.text +=
                QStringLiteral("\nVérifiez le chemin du fichier ou la connexion, et que le compte qui "
                               "exécute le programme peut lire et écrire la base.");
        return check;
    };
    // Any change undoes a pass, so Next needs a test of the new values.
    connect(engine, &QComboBox::currentTextChanged, database, [database] { database->answerChanged(); });
    connect(location, &QLineEdit::textChanged, database, [database] { database->answerChanged(); });
    connect(browse, &QPushButton::clicked, this, [this] { browseDatabase(); });
    setPage(DatabasePageId, database);

    // The maker's account.
    auto *account =
        new SetupPage(QStringLiteral("Compte Velmora"), QStringLiteral("Télécharger la configuration"), this);
    auto *customer = withName(new QLineEdit(a.customerId, account), "edtCustomer");
    auto *owner = withName(new QLineEdit(a.owner, account), "edtOwner");
    auto *server = withName(new QLineEdit(a.serverUrl, account), "edtServer");
    auto *accountForm = new QFormLayout;
    accountForm->addRow(QStringLiteral("Numéro de client"), customer);
    accountForm->addRow(QStringLiteral("Nom du propriétaire"), owner);
    accountForm->addRow(QStringLiteral("Adresse du serveur"), server);
    static_cast<QVBoxLayout *>(account->layout())->insertLayout(0, accountForm);
    account->progressText = QStringLiteral("Téléchargement de la configuration…");
    account->takeAnswers = [this, customer, owner, server] {
        m_model.answers.customerId = customer->text().trimmed();
        m_model.answers.owner = owner->text().trimmed();
        m_model.answers.serverUrl = server->text().trimmed();
    };
    account->ready = [customer, server] {
        return !customer->text().trimmed().isEmpty() && !server->text().trimmed().isEmpty();
    };
    account->test = [this] { return m_model.checkAccount(); };
    // The owner's name is not needed for ready, but changing it still undoes a pass.
    for (QLineEdit *field : {customer, owner, server})
        connect(field, &QLineEdit::textChanged, account, [account] { account->answerChanged(); });
    setPage(AccountPageId, account);

    // The channels the configuration activates.
    auto *channels = new SetupPage(QStringLiteral("Canaux"), QStringLiteral("Vérifier les canaux"), this);
    m_channelRows = withName(new QWidget(channels), "channelRows");
    static_cast<QVBoxLayout *>(channels->layout())->insertWidget(0, m_channelRows);
    // Reads each row's widgets by the names buildChannelRows() gave them, keyed by the channel's
    // grid key, for every id in m_rowIds.
    channels->takeAnswers = [this] {
        m_model.answers.channels.clear();
        for (const QString &id : m_rowIds) {
            SetupChannel channel;
            channel.id = id;
            const QString key = channelDefinition(id).gridKeyName;
            channel.ticked =
                m_channelRows->findChild<QCheckBox *>(QStringLiteral("cbx%1").arg(key))->isChecked();
            // The combo box lists the room types in ModuleSettings::RoomTypes order, so its index
            // picks the same entry.
            channel.column = ModuleSettings::RoomTypes.at(
                m_channelRows->findChild<QComboBox *>(QStringLiteral("cbx%1TypeChambre").arg(key))
                    ->currentIndex());
            channel.days =
                m_channelRows->findChild<QSpinBox *>(QStringLiteral("edt%1NbJour").arg(key))->value();
            channel.optimised =
                m_channelRows->findChild<QCheckBox *>(QStringLiteral("cbx%1Optimise").arg(key))->isChecked();
            m_model.answers.channels << channel;
        }
    };
    // With no rows there is no test: the page waits until buildChannelRows() has found a channel.
    channels->ready = [this] { return !m_rowIds.isEmpty(); };
    channels->test = [this] { return m_model.checkChannels(); };
    setPage(ChannelsPageId, channels);

    // The schedule.
    auto *schedule = new SetupPage(QStringLiteral("Planification"), QStringLiteral("Vérifier"), this);
    auto *minutes = withName(new QSpinBox(schedule), "edtMinutes");
    // Every N minutes, from one minute to a whole day.
    minutes->setRange(1, 1440);
    // A folder whose schedule is not every N minutes keeps it at 0, shown in words.
    if (!m_model.currentSchedule().isEmpty()) {
        // setSpecialValueText() replaces the display at the minimum, so 0 reads as the current
        // schedule, and summary() words it the same way.
        minutes->setMinimum(0);
        minutes->setSpecialValueText(
            QStringLiteral("planification actuelle (%1)").arg(m_model.currentSchedule()));
    }
    // Set after the range: without the lowered minimum, a value of 0 would be clamped to 1.
    minutes->setValue(a.minutes);
    auto *reactive =
        withName(new QCheckBox(QStringLiteral("Envoi immédiat des modifications de planning"), schedule),
                 "cbxReactive");
    reactive->setChecked(a.reactive);
    auto *scheduleForm = new QFormLayout;
    scheduleForm->addRow(QStringLiteral("Mise à jour toutes les (minutes)"), minutes);
    scheduleForm->addRow(reactive);
    static_cast<QVBoxLayout *>(schedule->layout())->insertLayout(0, scheduleForm);
    schedule->takeAnswers = [this, minutes, reactive] {
        m_model.answers.minutes = minutes->value();
        m_model.answers.reactive = reactive->isChecked();
    };
    // Always ready: the schedule is tested as soon as its page is shown.
    schedule->ready = [] { return true; };
    schedule->test = [this] { return m_model.checkSchedule(); };
    connect(minutes, &QSpinBox::valueChanged, schedule, [schedule] { schedule->answerChanged(); });
    connect(reactive, &QCheckBox::toggled, schedule, [schedule] { schedule->answerChanged(); });
    setPage(SchedulePageId, schedule);

    // What the first update would send: a simulation, per channel and room type the first days'
    // free rooms, night by night.
    auto *preview =
        new SetupPage(QStringLiteral("Aperçu"), QStringLiteral("Simuler la première mise à jour"), this);
    auto *previewText =
        new QLabel(QStringLiteral("Une simulation prépare ce que chaque canal recevrait, sans rien "
                                  "envoyer ni écrire dans le dossier de données."),
                   preview);
    previewText->setWordWrap(true);
    m_previewGrid = withName(new QTableWidget(preview), "grdPreview");
    m_previewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previewGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_previewGrid->hide();
    auto *previewLayout = static_cast<QVBoxLayout *>(preview->layout());
    previewLayout->insertWidget(0, previewText);
    previewLayout->insertWidget(1, m_previewGrid, 1);
    preview->progressText = QStringLiteral("Simulation de la première mise à jour…");
    preview->ready = [] { return true; };
    // On success the model's text is replaced by the grid's heading; on failure the model's
    // message is kept.
    preview->test = [this] {
        SetupCheck check = m_model.preview();
        if (check.passed)
            check.text = QStringLiteral("Chambres libres que chaque canal recevrait, nuit par nuit (%1 "
                                        "premières nuits) :")
                             .arg(SetupModel::PreviewDays);
        return check;
    };
    // Called after every test, failures included, so showPreview() can hide the grid again.
    preview->tested = [this](const SetupCheck &) { showPreview(); };
    setPage(PreviewPageId, preview);

    // The end: a summary, then, on the button, both files written and the first real update.
    auto *finish = new SetupPage(QStringLiteral("Résumé et première mise à jour"),
                                 QStringLiteral("Enregistrer et lancer la première mise à jour"), this);
    auto *summaryLabel = withName(new QLabel(finish), "lblSummary");
    summaryLabel->setWordWrap(true);
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    static_cast<QVBoxLayout *>(finish->layout())->insertWidget(0, summaryLabel);
    finish->progressText = QStringLiteral("Enregistrement des paramètres et première mise à jour…");
    // This page has no ready callback, so testIfReady() never starts it; only its button does.
    finish->test = [this] { return m_model.finish(); };
    setPage(FinishPageId, finish);

    connect(this, &QWizard::currentIdChanged, this, [this, summaryLabel](int id) {
        // Leaving the first page counts as having answered, so a later cancel asks first.
        if (id > DatabasePageId)
            m_answered = true;
        // The rows are rebuilt on every visit from the model's effective channels at that moment.
        if (id == ChannelsPageId)
            buildChannelRows();
        if (id == FinishPageId) {
            // Nothing is written before its button: this page tests nothing by itself.
            summaryLabel->setText(summary());
            return;
        }
        // A page whose values are there tests itself, once it is shown.
        if (SetupPage *shown = setupPage(PageId(id)))
            QTimer::singleShot(0, shown, [shown] { shown->testIfReady(); });
    });
    // Every id from DatabasePageId to FinishPageId must name a SetupPage, since setupPage() is
    // used here without a check; the last page's button is left out.
    for (int id = DatabasePageId; id < FinishPageId; ++id)
        connect(setupPage(PageId(id))->findChild<QPushButton *>(QStringLiteral("btnTest")),
                &QPushButton::clicked, this, [this] { m_answered = true; });
    // textEdited fires only for the user's typing, not for setText(), so filled-in defaults do not
    // count as answers.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        connect(field, &QLineEdit::textEdited, this, [this] { m_answered = true; });
}

SetupAssistant::~SetupAssistant() {
    // The tests touch the model, which outlives the pages only until here.
    for (int id = DatabasePageId; id <= FinishPageId; ++id)
        setupPage(PageId(id))->waitForTest();
}

QString SetupAssistant::summary() const {
    const SetupAnswers &a = m_model.answers;
    QStringList lines;
    lines << QStringLiteral("Dossier de données : %1").arg(QDir::toNativeSeparators(m_model.folder()));
    // An SQLite file is shown as a full path, with relative names resolved against the data
    // folder; other engines show their connection words with the password masked.
    lines << (a.engine == QLatin1String("sqlite")
                  ? QStringLiteral("Base de l'hôtel : %1 (SQLite)")
                        .arg(QDir::toNativeSeparators(QDir(m_model.folder()).absoluteFilePath(a.database)))
                  : QStringLiteral("Base de l'hôtel : %1 (%2)").arg(withoutPassword(a.database), a.engine));
    lines << QStringLiteral("Compte Velmora : client %1%2, serveur %3")
                 .arg(a.customerId, a.owner.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(a.owner),
                      a.serverUrl);
    QStringList channels;
    for (const SetupChannel &channel : m_model.effectiveChannels()) {
        const QString id = SetupModel::channelId(channel.id);
        // Channels that SetupModel::channelId() maps to nothing are skipped, as in
        // buildChannelRows().
        if (id.isEmpty())
            continue;
        channels << (channel.ticked ? QStringLiteral("%1 : colonne %2, %3 jours%4")
                                          .arg(channelDisplayName(id), channel.column)
                                          .arg(channel.days)
                                          .arg(channel.optimised ? QStringLiteral(", optimisé") : QString())
                                    : QStringLiteral("%1 : non utilisé").arg(channelDisplayName(id)));
    }
    lines << QStringLiteral("Canaux : %1").arg(channels.join(QStringLiteral(" ; ")));
    lines << QStringLiteral("Mises à jour : %1%2")
                 .arg(a.minutes == 0 ? m_model.currentSchedule()
                                     : QStringLiteral("toutes les %1 minutes").arg(a.minutes),
                      a.reactive ? QStringLiteral(", et envoi immédiat des modifications de planning")
                                 : QString());
    lines << QString();
    lines << QStringLiteral(
        "Rien n'est encore écrit. « Enregistrer et lancer la première mise à jour » écrit "
        "Database.ini et VelmoraTarvix.ini dans le dossier de données, puis envoie les "
        "disponibilités aux canaux.");
    return lines.join(QLatin1Char('\n'));
}

void SetupAssistant::reject() {
    // A pass on the last page means the files were written, so cancelling then closes without
    // asking.
    const bool written = setupPage(FinishPageId)->passed();
    if (m_answered && !written) {
        // Any result text on the last page means its test ran and writing may have started, so the
        // promise that nothing was written is left out.
        const bool finishTried = !setupPage(FinishPageId)->result()->text().isEmpty();
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            QStringLiteral("Abandonner la configuration ?\nLes réponses données seront perdues.") +
                (finishTried ? QString() : QStringLiteral(" Rien n'a été écrit dans le dossier de données.")),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("boxCancel"));
        QPushButton *drop = box.addButton(QStringLiteral("Abandonner"), QMessageBox::DestructiveRole);
        QPushButton *keep =
            box.addButton(QStringLiteral("Continuer la configuration"), QMessageBox::RejectRole);
        box.setDefaultButton(keep);
        box.exec();
        // Anything other than Abandonner keeps the assistant open.
        if (box.clickedButton() != drop)
            return;
    }
    // Any running test is waited for, so the assistant closes only once no worker still uses the
    // model.
    for (int id = DatabasePageId; id <= FinishPageId; ++id)
        setupPage(PageId(id))->waitForTest();
    QWizard::reject();
}

void SetupAssistant::browseDatabase() {
    QFileDialog dialog(this, QStringLiteral("Base de données SQLite de l'hôtel"), m_model.folder(),
                       QStringLiteral("Bases SQLite (*.db *.sqlite *.sqlite3);;Tous les fichiers (*)"));
    dialog.setObjectName(QStringLiteral("dlgBrowse"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog is used, so the button texts set below take effect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choisir"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuler"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // A chosen file counts as an answer even if no field was typed in.
    m_answered = true;
    // A file of the data folder is named relative to it: the settings then move with the folder.
    const QString chosen = dialog.selectedFiles().first();
    // A file under the data folder gives a path such as sub/file.db. A file outside it gives a
    // path starting with "..", and the full native path is stored instead.
    const QString relative = QDir(m_model.folder()).relativeFilePath(chosen);
    SetupPage *page = setupPage(DatabasePageId);
    // Setting the engine and the text fires the page's answerChanged(), which undoes any earlier
    // pass before the test below.
    page->findChild<QComboBox *>(QStringLiteral("cbxEngine"))->setCurrentText(QStringLiteral("sqlite"));
    page->findChild<QLineEdit *>(QStringLiteral("edtDatabase"))
        ->setText(relative.startsWith(QLatin1String("..")) ? QDir::toNativeSeparators(chosen) : relative);
    // Tests at once, since the page's ready callback only needs a location.
    page->testIfReady();
}

void SetupAssistant::showPreview() {
    const QList<PreviewGrid> &grids = m_model.previewGrids();
    m_previewGrid->clear();
    // A failed simulation hides the grid even when the model still holds grids from an earlier
    // run.
    if (grids.isEmpty() || !setupPage(PreviewPageId)->passed()) {
        m_previewGrid->hide();
        return;
    }
    // The columns start at the first grid's date, and each grid's own start becomes an offset into
    // them.
    const QDate from = grids.first().from;
    QStringList days;
    for (int day = 0; day < SetupModel::PreviewDays; ++day)
        days << dayHeading(from.addDays(day));
    QStringList rows;
    for (const PreviewGrid &grid : grids)
        for (const auto &room : grid.rooms)
            rows << QStringLiteral("%1 – %2").arg(channelDisplayName(grid.channel), room.first);
    m_previewGrid->setColumnCount(int(days.size()));
    m_previewGrid->setRowCount(int(rows.size()));
    m_previewGrid->setHorizontalHeaderLabels(days);
    m_previewGrid->setVerticalHeaderLabels(rows);
    int row = 0;
    for (const PreviewGrid &grid : grids)
        for (const auto &room : grid.rooms) {
            // For example, a grid starting one day after the first has its values starting at
            // column 1. Values that fall before column 0 or past the PreviewDays columns are
            // dropped.
            const int offset = int(from.daysTo(grid.from));
            for (int i = 0; i < room.second.size(); ++i) {
                const int column = offset + i;
                if (column < 0 || column >= days.size())
                    continue;
                auto *item = new QTableWidgetItem(QString::number(room.second.at(i)));
                item->setTextAlignment(Qt::AlignCenter);
                m_previewGrid->setItem(row, column, item);
            }
            ++row;
        }
    m_previewGrid->resizeRowsToContents();
    m_previewGrid->show();
}

void SetupAssistant::buildChannelRows() {
    // A widget takes a new layout only once its old one is deleted. Deleting the layout does not
    // delete the row widgets, which are removed next.
    delete m_channelRows->layout();
    // Only direct children are deleted; each deleted widget takes the widgets it owns with it.
    for (QWidget *child : m_channelRows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *grid = new QGridLayout(m_channelRows);
    const QList<SetupChannel> channels = m_model.effectiveChannels();
    m_rowIds.clear();
    int row = 0;
    for (const SetupChannel &channel : channels) {
        const QString id = SetupModel::channelId(channel.id);
        // Channels with no id known to SetupModel get no row, so takeAnswers, which rebuilds the
        // channel answers from the rows, leaves them out.
        if (id.isEmpty())
            continue;
        // m_rowIds and the widgets' names share the same key, which takeAnswers uses to find each
        // row's widgets.
        m_rowIds << id;
        const QString key = channelDefinition(id).gridKeyName;
        auto *ticked = new QCheckBox(channelDisplayName(id), m_channelRows);
        ticked->setObjectName(QStringLiteral("cbx%1").arg(key));
        ticked->setChecked(channel.ticked);
        auto *column = new QComboBox(m_channelRows);
        column->setObjectName(QStringLiteral("cbx%1TypeChambre").arg(key));
        for (int c = 1; c <= 3; ++c)
            column->addItem(m_model.roomTypesLine(c));
        // An unknown column, which indexOf() reports as -1, falls back to the first room type.
        column->setCurrentIndex(
            std::max(0, static_cast<int>(ModuleSettings::RoomTypes.indexOf(channel.column))));
        auto *days = new QSpinBox(m_channelRows);
        days->setObjectName(QStringLiteral("edt%1NbJour").arg(key));
        days->setRange(ChannelModuleSettings::MinimumDays, ChannelModuleSettings::MaximumDays);
        days->setValue(channel.days);
        days->setSuffix(QStringLiteral(" jours"));
        auto *optimised = new QCheckBox(QStringLiteral("Optimisé"), m_channelRows);
        optimised->setObjectName(QStringLiteral("cbx%1Optimise").arg(key));
        optimised->setChecked(channel.optimised);
        grid->addWidget(ticked, row, 0);
        grid->addWidget(column, row, 1);
        grid->addWidget(days, row, 2);
        grid->addWidget(optimised, row, 3);
        // Made after the page was shown: shown here, not at the next turn of the loop.
        for (QWidget *widget : std::initializer_list<QWidget *>{ticked, column, days, optimised})
            widget->show();
        SetupPage *page = setupPage(ChannelsPageId);
        connect(ticked, &QCheckBox::toggled, page, [page] { page->answerChanged(); });
        connect(column, &QComboBox::currentIndexChanged, page, [page] { page->answerChanged(); });
        connect(days, &QSpinBox::valueChanged, page, [page] { page->answerChanged(); });
        connect(optimised, &QCheckBox::toggled, page, [page] { page->answerChanged(); });
        ++row;
    }
    // The rows were rebuilt from the model, so any earlier pass of this page no longer describes
    // them.
    setupPage(ChannelsPageId)->answerChanged();
}

bool runSetupAssistant(const QString &folder, QWidget *parent) {
    // Declared before the assistant, the model is destroyed after it, and the assistant's
    // destructor joins the tests that use the model.
    SetupModel model(folder);
    // The current settings are loaded before the assistant reads them as its fields' starting
    // values.
    model.loadCurrent();
    SetupAssistant assistant(model, parent);
    // Accepted only through Terminer, which the wizard enables once the last page's test has
    // passed.
    return assistant.exec() == QDialog::Accepted;
}

} // namespace velmora
