#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

// The Windows resource script, compiled here with the MinGW cross windres: what Windows and
// Qt's Windows platform layer will find in the executable.
class tst_ResourceScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void iconGroupIdiIcon1HoldsTheTenIcons();
    void fixedVersionIsTheProjectsForAnApplication();
    void versionStrings_data();
    void versionStrings();
    void makerFieldsAreFilled_data();
    void makerFieldsAreFilled();
    void translationIsChinesePrcCodePage936();
    void manifestAsksForTheInvokersRightsAndCommonControls6Alone();
    void scriptCompilesToAnObjectForTheLinker();

private:
    struct Resource
    {
        QString type; // "#n" for a numeric id, as MAKEINTRESOURCE names print
        QString name;
        quint16 language;
        QByteArray data;
    };
    // One node of a VS_VERSIONINFO tree.
    struct VersionNode
    {
        QString key;
        bool isText = false;
        QByteArray value;
        QVector<VersionNode> children;
        const VersionNode *child(const QString &childKey) const;
        QString text() const;
    };

    static QVector<Resource> parseRes(const QByteArray &res);
    static VersionNode parseVersionNode(const QByteArray &data, int at, int *end);
    const Resource *find(const QString &type, const QString &name) const;
    bool compileScript(const QString &format, QByteArray *output, QString *error) const;
    const VersionNode *stringTable() const;

    QString m_windres;
    QTemporaryDir m_dir;
    QVector<Resource> m_resources;
    VersionNode m_version;
};

static const QString kChineseName = QStringLiteral("岚雀直播精灵");
static constexpr quint16 kEnglishUs = 0x0409;

static quint16 u16(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

static quint32 u32(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The version the project declares in its CMakeLists.txt, as its four numbers.
static QVector<quint16> projectVersion()
{
    QVector<quint16> numbers;
    for (const QString &part : QStringLiteral(LANQUE_PROJECT_VERSION).split(QLatin1Char('.')))
        numbers << part.toUShort();
    return numbers;
}

static int align4(int at)
{
    return (at + 3) & ~3;
}

// A resource type or name: 0xFFFF and a 16-bit id, or a zero-terminated UTF-16 string.
static QString readNameOrId(const QByteArray &data, int *at)
{
    if (u16(data, *at) == 0xFFFF) {
        const QString id = QLatin1Char('#') + QString::number(u16(data, *at + 2));
        *at += 4;
        return id;
    }
    QString text;
    for (quint16 ch; (ch = u16(data, *at)) != 0; *at += 2)
        text.append(QChar(ch));
    *at += 2;
    return text;
}

QVector<tst_ResourceScript::Resource> tst_ResourceScript::parseRes(const QByteArray &res)
{
    QVector<Resource> resources;
    int at = 0;
    while (at + 8 <= res.size()) {
        const int dataSize = int(u32(res, at));
        const int headerSize = int(u32(res, at + 4));
        int field = at + 8;
        Resource resource;
        resource.type = readNameOrId(res, &field);
        resource.name = readNameOrId(res, &field);
        field = align4(field);
        resource.language = u16(res, field + 6); // after DataVersion and MemoryFlags
        resource.data = res.mid(at + headerSize, dataSize);
        // A .res file opens with an empty entry that only marks the format.
        if (resource.type != QLatin1String("#0"))
            resources.append(resource);
        at = align4(at + headerSize + dataSize);
    }
    return resources;
}

tst_ResourceScript::VersionNode tst_ResourceScript::parseVersionNode(const QByteArray &data, int at,
                                                                     int *end)
{
    const int length = u16(data, at);
    const int valueLength = u16(data, at + 2);
    VersionNode node;
    node.isText = u16(data, at + 4) == 1;
    int field = at + 6;
    node.key = readNameOrId(data, &field);
    field = align4(field);
    // A text value counts UTF-16 units, terminator included; a binary one counts bytes.
    const int valueBytes = node.isText ? valueLength * 2 : valueLength;
    node.value = data.mid(field, valueBytes);
    field = align4(field + valueBytes);
    while (field < at + length) {
        int childEnd = 0;
        node.children.append(parseVersionNode(data, field, &childEnd));
        field = align4(childEnd);
    }
    *end = at + length;
    return node;
}

const tst_ResourceScript::VersionNode *
tst_ResourceScript::VersionNode::child(const QString &childKey) const
{
    for (const VersionNode &node : children) {
        if (node.key == childKey)
            return &node;
    }
    return nullptr;
}

QString tst_ResourceScript::VersionNode::text() const
{
    QString result = QString::fromUtf16(reinterpret_cast<const char16_t *>(value.constData()),
                                        value.size() / 2);
    if (result.endsWith(QChar(0)))
        result.chop(1);
    return result;
}

const tst_ResourceScript::Resource *tst_ResourceScript::find(const QString &type,
                                                             const QString &name) const
{
    for (const Resource &resource : m_resources) {
        if (resource.type == type && resource.name == name)
            return &resource;
    }
    return nullptr;
}

bool tst_ResourceScript::compileScript(const QString &format, QByteArray *output,
                                       QString *error) const
{
    // The cross windres would call the MinGW gcc to preprocess; a cross-compiling host may
    // have only its own compiler, which preprocesses the script just as well.
    QStringList all
        = {QStringLiteral("--preprocessor=" LANQUE_RC_PREPROCESSOR),
           QStringLiteral("--preprocessor-arg=-E"), QStringLiteral("--preprocessor-arg=-xc"),
           QStringLiteral("--preprocessor-arg=-DRC_INVOKED"),
           // The version block's numbers come from a header the build generates.
           QStringLiteral("--include-dir=" LANQUE_GENERATED_INCLUDE_DIR)};
    const QString outputPath = m_dir.filePath(QStringLiteral("LanqueSprite.") + format);
    all += {QStringLiteral("-O"), format, QStringLiteral(LANQUE_RESOURCE_SCRIPT), outputPath};
    QProcess windres;
    windres.setWorkingDirectory(m_dir.path());
    windres.start(m_windres, all);
    if (!windres.waitForFinished(60000) || windres.exitStatus() != QProcess::NormalExit
        || windres.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3")
                     .arg(m_windres, all.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(windres.readAllStandardError())
                              + windres.errorString());
        return false;
    }
    QFile file(outputPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("windres wrote no ") + outputPath;
        return false;
    }
    *output = file.readAll();
    return true;
}

const tst_ResourceScript::VersionNode *tst_ResourceScript::stringTable() const
{
    const VersionNode *info = m_version.child(QStringLiteral("StringFileInfo"));
    return info ? info->child(QStringLiteral("080403a8")) : nullptr;
}

void tst_ResourceScript::initTestCase()
{
    m_windres = QStringLiteral(LANQUE_WINDRES);
    if (m_windres.isEmpty() || !QFile::exists(m_windres))
        m_windres = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
    if (m_windres.isEmpty())
        QFAIL("x86_64-w64-mingw32-windres is not installed: it comes with Debian's "
              "binutils-mingw-w64-x86-64, which the README's test command installs");
    QVERIFY(m_dir.isValid());

    QByteArray res;
    QString error;
    QVERIFY2(compileScript(QStringLiteral("res"), &res, &error), qPrintable(error));
    m_resources = parseRes(res);

    const Resource *version = find(QStringLiteral("#16"), QStringLiteral("#1"));
    QVERIFY2(version, "no version block (RT_VERSION 1)");
    int end = 0;
    m_version = parseVersionNode(version->data, 0, &end);
    QCOMPARE(m_version.key, QStringLiteral("VS_VERSION_INFO"));
}

void tst_ResourceScript::iconGroupIdiIcon1HoldsTheTenIcons()
{
    // Qt's Windows platform layer loads the group by this very name.
    const Resource *group = find(QStringLiteral("#14"), QStringLiteral("IDI_ICON1"));
    QVERIFY2(group, "no icon group named IDI_ICON1");
    QCOMPARE(group->language, kEnglishUs);

    QFile icoFile(QStringLiteral(LANQUE_ICON_FILE));
    QVERIFY(icoFile.open(QIODevice::ReadOnly));
    const QByteArray ico = icoFile.readAll();

    const QByteArray &dir = group->data;
    QCOMPARE(u16(dir, 2), quint16(1));
    QCOMPARE(u16(dir, 4), quint16(10));
    QCOMPARE(dir.size(), 6 + 10 * 14);
    for (int i = 0; i < 10; ++i) {
        // A group entry is the file's directory entry with the image offset replaced by the
        // id of the RT_ICON resource holding the image.
        const int entry = 6 + i * 14;
        const int fileEntry = 6 + i * 16;
        QCOMPARE(dir.mid(entry, 12), ico.mid(fileEntry, 12));
        const quint16 id = u16(dir, entry + 12);
        QCOMPARE(id, quint16(i + 1));

        const Resource *icon = find(QStringLiteral("#3"), QLatin1Char('#') + QString::number(id));
        QVERIFY2(icon, qPrintable(QStringLiteral("no RT_ICON %1").arg(id)));
        QCOMPARE(icon->language, kEnglishUs);
        const QByteArray image
            = ico.mid(int(u32(ico, fileEntry + 12)), int(u32(ico, fileEntry + 8)));
        QVERIFY2(icon->data == image,
                 qPrintable(QStringLiteral("RT_ICON %1 differs from the icon file").arg(id)));
    }
    int icons = 0;
    for (const Resource &resource : m_resources)
        icons += resource.type == QLatin1String("#3");
    QCOMPARE(icons, 10);
}

void tst_ResourceScript::fixedVersionIsTheProjectsForAnApplication()
{
    const QVector<quint16> version = projectVersion();
    QCOMPARE(version.size(), 4);
    const QByteArray &fixed = m_version.value;
    QCOMPARE(fixed.size(), 52);
    QCOMPARE(u32(fixed, 0), quint32(0xFEEF04BD)); // VS_FIXEDFILEINFO signature
    // Each version a pair of 32-bit numbers, major << 16 | minor and patch << 16 | tweak.
    const quint32 high = quint32(version[0]) << 16 | version[1];
    const quint32 low = quint32(version[2]) << 16 | version[3];
    QCOMPARE(u32(fixed, 8), high); // file version
    QCOMPARE(u32(fixed, 12), low);
    QCOMPARE(u32(fixed, 16), high); // product version
    QCOMPARE(u32(fixed, 20), low);
    QCOMPARE(u32(fixed, 36), quint32(0x00000001)); // VFT_APP
}

void tst_ResourceScript::versionStrings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Windows' own way of writing the version in the string table: "1, 0, 0, 2".
    QStringList numbers;
    for (const quint16 number : projectVersion())
        numbers << QString::number(number);
    const QString version = numbers.join(QStringLiteral(", "));
    // clang-format off
    QTest::newRow("FileDescription")  << "FileDescription"  << kChineseName;
    QTest::newRow("ProductName")      << "ProductName"      << kChineseName;
    QTest::newRow("SpecialBuild")     << "SpecialBuild"     << kChineseName;
    QTest::newRow("InternalName")     << "InternalName"     << QStringLiteral("LanqueSprite");
    QTest::newRow("OriginalFilename") << "OriginalFilename" << QStringLiteral("LanqueSprite.exe");
    QTest::newRow("FileVersion")      << "FileVersion"      << version;
    QTest::newRow("ProductVersion")   << "ProductVersion"   << version;
    // clang-format on
}

void tst_ResourceScript::versionStrings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    const VersionNode *info = m_version.child(QStringLiteral("StringFileInfo"));
    QVERIFY2(info, "no StringFileInfo");
    QCOMPARE(info->children.size(), 1);
    const VersionNode *table = stringTable();
    QVERIFY2(table, "the string table is not \"080403a8\"");
    const VersionNode *string = table->child(key);
    QVERIFY2(string, "missing from the string table");
    QVERIFY(string->isText);
    // Read as UTF-16LE: a script read in the wrong code page shows up here as mojibake.
    QCOMPARE(string->text(), value);
}

void tst_ResourceScript::makerFieldsAreFilled_data()
{
    QTest::addColumn<QString>("key");
    for (const char *key : {"CompanyName", "LegalCopyright", "Comments", "PrivateBuild"})
        QTest::newRow(key) << QString::fromLatin1(key);
}

void tst_ResourceScript::makerFieldsAreFilled()
{
    QFETCH(QString, key);
    const VersionNode *table = stringTable();
    QVERIFY(table);
    const VersionNode *string = table->child(key);
    QVERIFY2(string, "missing from the string table");
    QVERIFY(!string->text().trimmed().isEmpty());
}

void tst_ResourceScript::translationIsChinesePrcCodePage936()
{
    const VersionNode *vars = m_version.child(QStringLiteral("VarFileInfo"));
    QVERIFY2(vars, "no VarFileInfo");
    const VersionNode *translation = vars->child(QStringLiteral("Translation"));
    QVERIFY2(translation, "no Translation");
    QCOMPARE(translation->value.size(), 4);
    QCOMPARE(u16(translation->value, 0), quint16(0x0804));
    QCOMPARE(u16(translation->value, 2), quint16(936));
}

// The manifest as Windows reads it when it starts the program (RT_MANIFEST 1 of the
// executable): each element by its namespace and name, with its attributes. The program runs
// with the presenter's own rights, never asking for elevation or for access to other programs'
// windows, and draws its message boxes with the common controls 6. Nothing in it sets the DPI
// awareness or the Windows versions: Qt's Windows platform layer makes the process per-monitor
// DPI aware when it starts, which the package's test under Wine reads back from Windows.
void tst_ResourceScript::manifestAsksForTheInvokersRightsAndCommonControls6Alone()
{
    const Resource *manifest = find(QStringLiteral("#24"), QStringLiteral("#1"));
    QVERIFY2(manifest, "no manifest (RT_MANIFEST 1)");

    QStringList elements;
    QXmlStreamReader xml(manifest->data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        QStringList attributes;
        for (const QXmlStreamAttribute &attribute : xml.attributes())
            attributes << attribute.qualifiedName().toString() + QLatin1Char('=') + attribute.value().toString();
        attributes.sort();
        elements << QStringLiteral("{%1}%2 %3")
                        .arg(xml.namespaceUri().toString(), xml.name().toString(), attributes.join(QLatin1Char(' ')))
                        .trimmed();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    const QStringList expected{
        "{urn:schemas-microsoft-com:asm.v1}assembly manifestVersion=1.0",
        "{urn:schemas-microsoft-com:asm.v3}trustInfo",
        "{urn:schemas-microsoft-com:asm.v3}security",
        "{urn:schemas-microsoft-com:asm.v3}requestedPrivileges",
        "{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel level=asInvoker uiAccess=false",
        "{urn:schemas-microsoft-com:asm.v1}dependency",
        "{urn:schemas-microsoft-com:asm.v1}dependentAssembly",
        "{urn:schemas-microsoft-com:asm.v1}assemblyIdentity language=* name=Microsoft.Windows.Common-Controls "
        "processorArchitecture=* publicKeyToken=6595b64144ccf1df type=win32 version=6.0.0.0",
    };
    QCOMPARE(elements, expected);
}

void tst_ResourceScript::scriptCompilesToAnObjectForTheLinker()
{
    // A MinGW build links the script as a COFF object with a .rsrc section.
    QByteArray coff;
    QString error;
    QVERIFY2(compileScript(QStringLiteral("coff"), &coff, &error), qPrintable(error));
    QVERIFY(coff.size() > 20);
    QCOMPARE(u16(coff, 0), quint16(0x8664)); // x86-64
    const int sections = u16(coff, 2);
    const int table = 20 + u16(coff, 16);
    bool hasResources = false;
    for (int i = 0; i < sections; ++i)
        hasResources = hasResources || coff.mid(table + i * 40, 8).startsWith(".rsrc");
    QVERIFY2(hasResources, "no .rsrc section");
}

QTEST_GUILESS_MAIN(tst_ResourceScript)
#include "tst_resourcescript.moc"
