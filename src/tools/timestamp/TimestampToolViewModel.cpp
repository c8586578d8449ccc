/*
 * Holds the Timestamp tool's state between the input field and the core: input text, chosen unit,
 * parse result and the saved list of extra zones. Each input or unit change schedules a parse on a
 * QuietTask. The result comes back through apply, which records the zone it was read in, emits
 * parsedChanged only on a real change and parseApplied every time. Status text, badge, matching
 * row and other-zone rows are derived from that stored result on demand. Zone search folds names
 * into accent- and case-free keys and ranks abbreviation, city, country and substring matches in
 * that order.
 */
#include "tools/timestamp/TimestampToolViewModel.h"

#include "kit/ClipboardWriter.h"
#include "kit/DynamicColor.h"
#include "kit/StatusColor.h"
#include "kit/QuietTask.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <mutex>

using namespace Timestamp;

static QString nowSecondsText()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch() / 1000);
}

// The field starts on the current Unix second, but no parse is scheduled here; refreshIfStale
// finds no requested inputs yet and schedules the first one.
TimestampToolViewModel::TimestampToolViewModel(QSettings& defaults, QObject* parent, int quietMs)
    : QObject(parent), m_input(nowSecondsText()), m_zones(loadZones(defaults)), m_parseTask(quietMs, this),
      m_defaults(defaults)
{
    // Every change of the input or the unit, whoever makes it, parses again after the quiet time.
    connect(this, &TimestampToolViewModel::inputChanged, this, &TimestampToolViewModel::scheduleParse);
    connect(this, &TimestampToolViewModel::unitChanged, this, &TimestampToolViewModel::scheduleParse);
}

void TimestampToolViewModel::warmZoneCatalogue()
{
    // call_once keeps the warm-up to a single background run per process, however many view models
    // call it.
    static std::once_flag warmed;
    std::call_once(warmed, [] {
        // Nothing comes back: the catalogue's caches are what the work leaves behind.
        QuietTask::detached<int>(
            qApp,
            [] {
                // A set, so each country code is looked up once even when many zones share it.
                const QSet<QString> codes(zoneCountries().cbegin(), zoneCountries().cend());
                (void)zoneCandidates();
                for (const QString& code : codes)
                    (void)countryNames(code);
                return 0;
            },
            [](int) {});
    });
}

void TimestampToolViewModel::replaceInput(const QString& text)
{
    const bool changed = text != m_input;
    m_input = text;
    // The generation rises even for identical text, so refreshIfStale sees a re-entry as new
    // input; only a real change emits inputChanged and so schedules a parse.
    ++m_inputGeneration;
    if (changed)
        emit inputChanged();
}

void TimestampToolViewModel::setUnit(UnitChoice unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    emit unitChanged();
}

QTimeZone TimestampToolViewModel::currentZone() const
{
    return QTimeZone::systemTimeZone();
}

void TimestampToolViewModel::scheduleParse()
{
    const QTimeZone zone = currentZone();
    // Recorded before the parse runs, so refreshIfStale can compare what was asked for with the
    // current inputs while this parse is still pending.
    m_requestedInputs = Inputs{m_inputGeneration, m_unit, zone};
    const QString text = m_input;
    const UnitChoice unit = m_unit;
    // Text, unit and zone are captured by value, so the background parse never reads members that
    // may change meanwhile, and apply receives the same zone the parse used.
    m_parseTask.schedule<ParseResult>(
        [text, unit, zone](const std::atomic_bool&) { return parse(text, unit, zone); },
        [this, zone](ParseResult result) { apply(result, zone); });
}

void TimestampToolViewModel::apply(const ParseResult& result, const QTimeZone& zone)
{
    // Kept for statusText, which names the zone the moment was read in even after the system zone
    // changes.
    m_parsedZone = zone;
    if (const auto* p = std::get_if<Parsed>(&result)) {
        // Listeners of parsedChanged hear nothing when a re-parse yields the same moment and
        // reading.
        const bool parsedChanged = m_parsed != *p;
        m_parsed = *p;
        m_failure.reset();
        if (parsedChanged)
            emit this->parsedChanged();
    } else {
        const Failure f = std::get<Failure>(result);
        // A failure following another failure leaves parsedChanged silent; only losing a previous
        // moment counts as a change.
        const bool parsedChanged = m_parsed.has_value();
        m_parsed.reset();
        m_failure = f;
        if (parsedChanged)
            emit this->parsedChanged();
    }
    emit parseApplied();
}

void TimestampToolViewModel::refreshIfStale()
{
    const Inputs now{m_inputGeneration, m_unit, currentZone()};
    // The current system zone is part of the comparison, so a zone change re-parses: input without
    // an offset reads as a different moment in another zone.
    if (!m_requestedInputs || !(*m_requestedInputs == now))
        scheduleParse();
}

void TimestampToolViewModel::setNow()
{
    setUnit(UnitChoice::automatic);
    replaceInput(nowSecondsText());
    // Now with the same second already in the field still reads it afresh.
    scheduleParse();
}

static QString unitName(Unit unit)
{
    return rawValue(unit);
}

QString TimestampToolViewModel::statusText() const
{
    if (m_failure) {
        switch (*m_failure) {
        case Failure::empty: return QStringLiteral("Paste a Unix timestamp or a date, or choose Now.");
        case Failure::outOfRange:
            return QStringLiteral("Outside the years 1 to 9999, which is as far as ISO 8601 and RFC 2822 go.");
        case Failure::unrecognised:
            return QStringLiteral("Not a timestamp or a date this tool reads. Try Unix time (1790380800), ISO 8601 "
                                  "(2026-09-26T12:00:00Z) or RFC 2822 (Sat, 26 Sep 2026 12:00:00 GMT).");
        }
    }
    if (!m_parsed)
        return QStringLiteral(" ");
    const Reading& r = m_parsed->reading;
    // The zone the moment was read in, not whatever the system says by now.
    const QString zone = QString::fromUtf8(m_parsedZone.id());
    switch (r.kind) {
    case Reading::Kind::number:
        return r.guessed ? QStringLiteral("Read as %1 since 1970, judged by its size. Choose a unit to read it otherwise.")
                               .arg(unitName(r.unit))
                         : QStringLiteral("Read as %1 since 1970.").arg(unitName(r.unit));
    case Reading::Kind::iso8601:
        return r.offsetGiven
            ? QStringLiteral("Read as ISO 8601.")
            : QStringLiteral("Read as ISO 8601. It gives no offset, so it is read as local time in %1.").arg(zone);
    case Reading::Kind::rfc2822:
        return r.offsetGiven
            ? QStringLiteral("Read as RFC 2822.")
            : QStringLiteral("Read as RFC 2822. It gives no zone, so it is read as local time in %1.").arg(zone);
    }
    return QStringLiteral(" ");
}

std::optional<PaneBadge> TimestampToolViewModel::readingBadge() const
{
    if (m_failure) {
        switch (*m_failure) {
        // An empty field shows no badge, only the prompt from statusText.
        case Failure::empty: return std::nullopt;
        case Failure::unrecognised: return PaneBadge(QStringLiteral("UNREADABLE"), StatusColor::red());
        case Failure::outOfRange: return PaneBadge(QStringLiteral("OUT OF RANGE"), StatusColor::red());
        }
    }
    if (!m_parsed)
        return std::nullopt;
    switch (m_parsed->reading.kind) {
    case Reading::Kind::number:
        return PaneBadge(unitName(m_parsed->reading.unit).toUpper(), DynamicColor::secondary());
    case Reading::Kind::iso8601: return PaneBadge(QStringLiteral("ISO 8601"), DynamicColor::secondary());
    case Reading::Kind::rfc2822: return PaneBadge(QStringLiteral("RFC 2822"), DynamicColor::secondary());
    }
    return std::nullopt;
}

std::optional<QString> TimestampToolViewModel::matchingRowLabel() const
{
    if (!m_parsed)
        return std::nullopt;
    // Rows are rebuilt in the current zone and compared with the raw input: number readings
    // against the Unix time rows, date readings against the date rows.
    const RowLists lists = rows(m_parsed->instant.seconds, m_parsed->instant.nanoseconds, currentZone());
    return Timestamp::matchingRowLabel(
        m_parsed->reading.kind == Reading::Kind::number ? lists.unixTime : lists.dates, m_input);
}

static bool isKnownZone(const QString& identifier)
{
    return !identifier.isEmpty() && QTimeZone(identifier.toUtf8()).isValid();
}

QList<Row> TimestampToolViewModel::otherZoneRows() const
{
    QList<Row> out;
    if (!m_parsed)
        return out;
    // Ids the zone database no longer resolves are skipped here but stay in the saved list.
    for (const QString& id : m_zones) {
        const QTimeZone zone(id.toUtf8());
        if (!zone.isValid())
            continue;
        out.append({id, iso8601Text(m_parsed->instant.seconds, m_parsed->instant.nanoseconds, zone)});
    }
    return out;
}

QStringList TimestampToolViewModel::zoneSuggestions(const QString& query) const
{
    // Zones already listed, the system zone, UTC and GMT are kept out of the suggestions.
    QSet<QString> excluded(m_zones.begin(), m_zones.end());
    excluded.insert(QString::fromUtf8(currentZone().id()));
    excluded.insert(QStringLiteral("UTC"));
    excluded.insert(QStringLiteral("GMT"));
    return searchZones(query, excluded, zoneCandidates(), abbreviationDictionary(), zoneCountries(), countryNames);
}

void TimestampToolViewModel::addZone(const QString& identifier)
{
    // Reloads from settings first so changes saved elsewhere are kept; a difference emits
    // zonesChanged even when the add is then refused as a duplicate or unknown zone.
    const QStringList stored = loadZones(m_defaults);
    if (stored != m_zones) {
        m_zones = stored;
        emit zonesChanged();
    }
    if (m_zones.contains(identifier) || !isKnownZone(identifier))
        return;
    m_zones.append(identifier);
    saveZones();
    emit zonesChanged();
}

void TimestampToolViewModel::removeZone(const QString& identifier)
{
    // Works on the freshly loaded list, so a zone added elsewhere survives, and it saves even when
    // nothing was removed, writing back the cleaned list.
    QStringList zones = loadZones(m_defaults);
    zones.removeAll(identifier);
    const bool changed = zones != m_zones;
    m_zones = zones;
    saveZones();
    if (changed)
        emit zonesChanged();
}

void TimestampToolViewModel::saveZones()
{
    m_defaults.setValue(zonesKey, QVariant(m_zones));
    // Flushes at once, so the next loadZones, here or in another instance, sees the list.
    m_defaults.sync();
}

bool TimestampToolViewModel::copy(const QString& text)
{
    return ClipboardWriter::writeText(text);
}

QStringList TimestampToolViewModel::loadZones(QSettings& defaults)
{
    const QVariant value = defaults.value(zonesKey);
    if (!value.isValid())
        return {};
    // INI files give a one-element list back as a plain string.
    QStringList stored;
    if (value.typeId() == QMetaType::QString) {
        stored << value.toString();
    } else if (value.typeId() == QMetaType::QStringList) {
        stored = value.toStringList();
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList()) {
            // One non-string element discards the whole stored list.
            if (element.typeId() != QMetaType::QString)
                return {};
            stored << element.toString();
        }
    } else {
        return {};
    }
    QStringList out;
    // Drops repeats and unknown ids while keeping first-seen order, e.g. ["Europe/Paris",
    // "Europe/Paris", "Nowhere/City"] loads as ["Europe/Paris"].
    for (const QString& id : stored)
        if (!out.contains(id) && isKnownZone(id))
            out << id;
    return out;
}

const QStringList& TimestampToolViewModel::zoneCandidates()
{
    // Built once per process from the system ids plus each id the abbreviation dictionary yields,
    // deduplicated by the set and sorted.
    static const QStringList candidates = [] {
        QSet<QString> set;
        const QList<QByteArray> known = QTimeZone::availableTimeZoneIds();
        set.reserve(known.size() + 64);
        for (const QByteArray& id : known)
            set.insert(QString::fromUtf8(id));
        for (const QString& id : abbreviationDictionary())
            set.insert(id);
        QStringList list(set.begin(), set.end());
        std::sort(list.begin(), list.end());
        return list;
    }();
    return candidates;
}

QString TimestampToolViewModel::searchKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ascii = true;
    // ASCII takes a plain lower-case path. Other text is decomposed with NFKD, stripped of
    // non-spacing marks, case-folded and recomposed, so "São_Paulo" becomes "sao paulo", as
    // "New_York" becomes "new york".
    for (QChar c : trimmed)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    QString folded;
    if (ascii) {
        folded = trimmed.toLower();
    } else {
        const QString decomposed = trimmed.normalized(QString::NormalizationForm_KD);
        folded.reserve(decomposed.size());
        for (QChar c : decomposed)
            if (c.category() != QChar::Mark_NonSpacing)
                folded += c;
        folded = folded.toCaseFolded().normalized(QString::NormalizationForm_C);
    }
    folded.replace(u'_', u' ');
    return folded;
}

static QStringView cityPart(const QString& identifier)
{
    QStringView id(identifier);
    // Returns the last non-empty segment after a slash: "America/Argentina/Buenos_Aires" gives
    // "Buenos_Aires", "Etc/" gives "Etc", and an id without a slash comes back whole.
    qsizetype end = id.size();
    while (end > 0) {
        const qsizetype slash = id.lastIndexOf(u'/', end - 1);
        const QStringView piece = id.mid(slash + 1, end - slash - 1);
        if (!piece.isEmpty())
            return piece;
        if (slash < 0)
            break;
        end = slash;
    }
    return id;
}

static bool nameMatches(const QString& nameKey, const QString& key)
{
    // Matches a prefix of the whole name or of any word, with words split at characters that are
    // neither letters nor digits: key "king" matches "united kingdom" through its second word.
    if (nameKey.startsWith(key))
        return true;
    qsizetype i = 0;
    while (i < nameKey.size()) {
        while (i < nameKey.size() && !nameKey[i].isLetterOrNumber())
            ++i;
        const qsizetype start = i;
        while (i < nameKey.size() && nameKey[i].isLetterOrNumber())
            ++i;
        if (i > start && QStringView(nameKey).mid(start, i - start).startsWith(key))
            return true;
    }
    return false;
}

QStringList TimestampToolViewModel::zonesMatchingCountry(const QString& key, const QStringList& among,
                                                         const ZoneCountries& countries,
                                                         const CountryNames& countryNames)
{
    // Per country code, caches the first matching folded name or none, so a country with many
    // zones has its names checked once per call.
    QHash<QString, std::optional<QString>> verdicts;
    QList<std::pair<QString, QString>> pairs;
    for (const QString& id : among) {
        auto code = countries.constFind(id);
        if (code == countries.constEnd())
            continue;
        auto verdict = verdicts.constFind(*code);
        if (verdict == verdicts.constEnd()) {
            std::optional<QString> matched;
            for (const QString& name : countryNames(*code)) {
                // Country names repeat in every search: fold each once per process.
                static QMutex namesMutex;
                static QHash<QString, QString> foldedNames;
                QString nameKey;
                {
                    QMutexLocker lock(&namesMutex);
                    auto it = foldedNames.constFind(name);
                    if (it == foldedNames.constEnd())
                        it = foldedNames.insert(name, searchKey(name));
                    nameKey = *it;
                }
                if (nameMatches(nameKey, key)) {
                    matched = nameKey;
                    break;
                }
            }
            verdict = verdicts.insert(*code, matched);
        }
        if (*verdict)
            pairs.append({**verdict, id});
    }
    // Pairs sort by the matched country name and then by id, grouping zones by country.
    std::sort(pairs.begin(), pairs.end());
    QStringList out;
    out.reserve(pairs.size());
    for (const auto& pair : pairs)
        out << pair.second;
    return out;
}

QStringList TimestampToolViewModel::searchZones(const QString& query, const QSet<QString>& excluding,
                                                const QStringList& candidates,
                                                const QHash<QString, QString>& abbreviations,
                                                const ZoneCountries& countries, const CountryNames& countryNames)
{
    QStringList available;
    available.reserve(candidates.size());
    for (const QString& id : candidates)
        if (!excluding.contains(id))
            available << id;
    // Sorted here, so the binary_search below holds whatever order the candidates arrive in.
    std::sort(available.begin(), available.end());

    const QString key = searchKey(query);
    // An empty key lists every available zone. Otherwise four passes follow, each id placed once
    // at its first hit: abbreviation, then city prefix, then country name, then substring of the
    // full id.
    if (key.isEmpty())
        return available;

    QStringList result;
    QSet<QString> placed;
    auto place = [&](const QString& id) {
        if (!placed.contains(id)) {
            placed.insert(id);
            result << id;
        }
    };
    // The identifiers' keys never change: fold each once per process.
    static QMutex foldedMutex;
    static QHash<QString, std::pair<QString, QString>> folded;  // identifier -> (city key, identifier key)
    // Held for the whole search because keysOf reads and inserts into the shared cache throughout;
    // zonesMatchingCountry locks a different mutex, so neither is taken twice.
    QMutexLocker lock(&foldedMutex);
    auto keysOf = [](const QString& id) -> const std::pair<QString, QString>& {
        auto it = folded.constFind(id);
        if (it == folded.constEnd())
            it = folded.insert(id, {searchKey(cityPart(id).toString()), searchKey(id)});
        return *it;
    };
    const QString named = abbreviations.value(key.toUpper());
    // The key is upper-cased for the lookup, e.g. "cet" looks up "CET", and the named zone is
    // placed only if it is still available.
    if (!named.isEmpty() && std::binary_search(available.begin(), available.end(), named))
        place(named);
    for (const QString& id : available)
        if (keysOf(id).first.startsWith(key))
            place(id);
    for (const QString& id : zonesMatchingCountry(key, available, countries, countryNames))
        place(id);
    for (const QString& id : available)
        if (keysOf(id).second.contains(key))
            place(id);
    return result;
}
