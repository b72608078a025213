#include "app/window/SetupAssistant.h"

#include "app/ModuleSettings.h"
#include "common/ChannelTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora {

namespace {

template <typename Widget> Widget *named(Widget *widget, const char *name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

SetupPage::SetupPage(const QString &title, const QString &testCaption, QWidget *parent)
    : QWizardPage(parent) {
    setTitle(title);
    auto *layout = new QVBoxLayout(this);
    m_testButton = named(new QPushButton(testCaption, this), "btnTest");
    m_result = named(new QLabel(this), "lblResult");
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch(1);
    layout->addWidget(m_testButton, 0, Qt::AlignLeft);
    layout->addWidget(m_result);
    connect(m_testButton, &QPushButton::clicked, this, [this] { runTest(); });
}

void SetupPage::answerChanged() {
    if (!m_passed)
        return;
    m_passed = false;
    m_result->clear();
    emit completeChanged();
}

void SetupPage::runTest() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SetupCheck check = test ? test() : SetupCheck{true, {}};
    QApplication::restoreOverrideCursor();
    m_passed = check.passed;
    m_result->setStyleSheet(check.passed ? QString() : QStringLiteral("color: #b00020;"));
    m_result->setText(check.passed ? check.text : QStringLiteral("Échec du test : ") + check.text);
    emit completeChanged();
}

bool SetupPage::isComplete() const {
    return m_passed;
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
    SetupAnswers &a = m_model.answers;

    // The hotel database.
    auto *database = new SetupPage(QStringLiteral("Base de données de l'hôtel"),
                                   QStringLiteral("Tester l'ouverture de la base"), this);
    auto *engine = named(new QComboBox(database), "cbxEngine");
    engine->addItems({QStringLiteral("sqlite"), QStringLiteral("postgresql"), QStringLiteral("odbc")});
    engine->setCurrentText(a.engine);
    auto *location = named(new QLineEdit(a.database, database), "edtDatabase");
    location->setToolTip(QStringLiteral("SQLite : le fichier de la base. PostgreSQL et ODBC : host=… port=… "
                                        "dbname=… user=… password=… (ODBC : driver=…)"));
    auto *databaseForm = new QFormLayout;
    databaseForm->addRow(QStringLiteral("Moteur"), engine);
    databaseForm->addRow(QStringLiteral("Fichier ou connexion"), location);
    static_cast<QVBoxLayout *>(database->layout())->insertLayout(0, databaseForm);
    database->test = [this, engine, location] {
        m_model.answers.engine = engine->currentText();
        m_model.answers.database = location->text().trimmed();
        SetupCheck check = m_model.checkDatabase();
        if (!check.passed)
            check.text +=
                QStringLiteral("\nVérifiez le chemin du fichier ou la connexion, et que le compte qui "
                               "exécute le programme peut lire et écrire la base.");
        return check;
    };
    connect(engine, &QComboBox::currentTextChanged, database, [database] { database->answerChanged(); });
    connect(location, &QLineEdit::textChanged, database, [database] { database->answerChanged(); });
    setPage(DatabasePageId, database);

    // The maker's account.
    auto *account =
        new SetupPage(QStringLiteral("Compte Velmora"), QStringLiteral("Télécharger la configuration"), this);
    auto *customer = named(new QLineEdit(a.customerId, account), "edtCustomer");
    auto *owner = named(new QLineEdit(a.owner, account), "edtOwner");
    auto *server = named(new QLineEdit(a.serverUrl, account), "edtServer");
    auto *accountForm = new QFormLayout;
    accountForm->addRow(QStringLiteral("Numéro de client"), customer);
    accountForm->addRow(QStringLiteral("Nom du propriétaire"), owner);
    accountForm->addRow(QStringLiteral("Adresse du serveur"), server);
    static_cast<QVBoxLayout *>(account->layout())->insertLayout(0, accountForm);
    account->test = [this, customer, owner, server] {
        m_model.answers.customerId = customer->text().trimmed();
        m_model.answers.owner = owner->text().trimmed();
        m_model.answers.serverUrl = server->text().trimmed();
        return m_model.checkAccount();
    };
    for (QLineEdit *field : {customer, owner, server})
        connect(field, &QLineEdit::textChanged, account, [account] { account->answerChanged(); });
    setPage(AccountPageId, account);

    // The channels the configuration activates.
    auto *channels = new SetupPage(QStringLiteral("Canaux"), QStringLiteral("Vérifier les canaux"), this);
    m_channelRows = named(new QWidget(channels), "channelRows");
    static_cast<QVBoxLayout *>(channels->layout())->insertWidget(0, m_channelRows);
    channels->test = [this] {
        m_model.answers.channels.clear();
        for (const QString &id : m_rowIds) {
            SetupChannel channel;
            channel.id = id;
            const QString key = channelDefinition(id).gridKeyName;
            channel.ticked =
                m_channelRows->findChild<QCheckBox *>(QStringLiteral("cbx%1").arg(key))->isChecked();
            channel.column = ModuleSettings::RoomTypes.at(
                m_channelRows->findChild<QComboBox *>(QStringLiteral("cbx%1TypeChambre").arg(key))
                    ->currentIndex());
            channel.days =
                m_channelRows->findChild<QSpinBox *>(QStringLiteral("edt%1NbJour").arg(key))->value();
            channel.optimised =
                m_channelRows->findChild<QCheckBox *>(QStringLiteral("cbx%1Optimise").arg(key))->isChecked();
            m_model.answers.channels << channel;
        }
        return m_model.checkChannels();
    };
    setPage(ChannelsPageId, channels);
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id == ChannelsPageId)
            buildChannelRows();
    });

    // The schedule.
    auto *schedule = new SetupPage(QStringLiteral("Planification"), QStringLiteral("Vérifier"), this);
    auto *minutes = named(new QSpinBox(schedule), "edtMinutes");
    minutes->setRange(1, 1440);
    // A folder whose schedule is not every N minutes keeps it at 0, shown in words.
    if (!m_model.currentSchedule().isEmpty()) {
        minutes->setMinimum(0);
        minutes->setSpecialValueText(
            QStringLiteral("planification actuelle (%1)").arg(m_model.currentSchedule()));
    }
    minutes->setValue(a.minutes);
    auto *reactive =
        named(new QCheckBox(QStringLiteral("Envoi immédiat des modifications de planning"), schedule),
              "cbxReactive");
    reactive->setChecked(a.reactive);
    auto *scheduleForm = new QFormLayout;
    scheduleForm->addRow(QStringLiteral("Mise à jour toutes les (minutes)"), minutes);
    scheduleForm->addRow(reactive);
    static_cast<QVBoxLayout *>(schedule->layout())->insertLayout(0, scheduleForm);
    schedule->test = [this, minutes, reactive] {
        m_model.answers.minutes = minutes->value();
        m_model.answers.reactive = reactive->isChecked();
        return m_model.checkSchedule();
    };
    connect(minutes, &QSpinBox::valueChanged, schedule, [schedule] { schedule->answerChanged(); });
    connect(reactive, &QCheckBox::toggled, schedule, [schedule] { schedule->answerChanged(); });
    setPage(SchedulePageId, schedule);

    // What the first update would send: a simulation, per channel the first days' counts.
    auto *preview =
        new SetupPage(QStringLiteral("Aperçu"), QStringLiteral("Simuler la première mise à jour"), this);
    auto *previewText =
        new QLabel(QStringLiteral("Une simulation prépare ce que chaque canal recevrait, sans rien "
                                  "envoyer ni écrire dans le dossier de données."),
                   preview);
    previewText->setWordWrap(true);
    static_cast<QVBoxLayout *>(preview->layout())->insertWidget(0, previewText);
    preview->test = [this] { return m_model.preview(); };
    setPage(PreviewPageId, preview);

    // The end: both files written, then the first real update.
    auto *finish = new SetupPage(QStringLiteral("Première mise à jour"),
                                 QStringLiteral("Enregistrer et lancer la première mise à jour"), this);
    auto *where = new QLabel(QStringLiteral("Les paramètres seront écrits dans %1 (Database.ini et "
                                            "VelmoraTarvix.ini).")
                                 .arg(m_model.folder()),
                             finish);
    where->setWordWrap(true);
    static_cast<QVBoxLayout *>(finish->layout())->insertWidget(0, where);
    finish->test = [this] { return m_model.finish(); };
    setPage(FinishPageId, finish);
}

void SetupAssistant::buildChannelRows() {
    delete m_channelRows->layout();
    for (QWidget *child : m_channelRows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *grid = new QGridLayout(m_channelRows);
    const QList<SetupChannel> channels = m_model.effectiveChannels();
    m_rowIds.clear();
    int row = 0;
    for (const SetupChannel &channel : channels) {
        const QString id = SetupModel::channelId(channel.id);
        if (id.isEmpty())
            continue;
        m_rowIds << id;
        const QString key = channelDefinition(id).gridKeyName;
        auto *ticked = new QCheckBox(channelDisplayName(id), m_channelRows);
        ticked->setObjectName(QStringLiteral("cbx%1").arg(key));
        ticked->setChecked(channel.ticked);
        auto *column = new QComboBox(m_channelRows);
        column->setObjectName(QStringLiteral("cbx%1TypeChambre").arg(key));
        for (int c = 1; c <= 3; ++c)
            column->addItem(m_model.roomTypesLine(c));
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
    setupPage(ChannelsPageId)->answerChanged();
}

bool runSetupAssistant(const QString &folder, QWidget *parent) {
    SetupModel model(folder);
    model.loadCurrent();
    SetupAssistant assistant(model, parent);
    return assistant.exec() == QDialog::Accepted;
}

} // namespace velmora
