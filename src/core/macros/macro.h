#pragma once

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QtEndian>

#include <array>
#include <cstddef>
#include <type_traits>

// A named, ordered list of register actions. A plain value class, shared as QSharedPointer<Macro>.
class Macro
{
public:
    // Kind of an action; any other value is invalid.
    enum Operation : qint32 {
        Read = 0,
        Write = 1,
        Delay = 2,
        // Read and compare the bits of a mask (a field) with a value.
        CompareMasked = 3,
        // Read again and again until the bits of a mask equal a value, for at most a time-out.
        Poll = 4,
    };

    // The valid operations with the names the program shows for them, in the order the editor offers
    // them. The one list: whatever accepts or offers an operation goes by it.
    struct OperationInfo
    {
        Operation operation;
        QString name;
    };
    static const QList<OperationInfo>& operations();
    // The operations added to the macro file later, the masked compare and the poll; the editor offers them
    // after those of operations().
    static const QList<OperationInfo>& fileOperations();
    // Whether `type` is one of the operations of either list.
    static bool isValidOperation(qint32 type);

    // One action: a record of exactly 16 bytes whose byte image, little-endian, is also its form in
    // the macro file. Bytes by field:
    //   0-3   type (signed 32-bit, an Operation)
    //   4-5   address (Read, Write)        4-7 delay in ms (Delay; shares bytes 4-5 with address)
    //   8-11  selector (Read, Write): negative = Clause 22 by address alone, 0 or more = Clause 45 MMD
    //   Read:  12 compare (bool byte), 13 reserved, 14-15 compareValue
    //   Write: 12-13 value, 14 verify (bool byte), 15 reserved
    //   CompareMasked: 6-7 mask, 12-13 reserved, 14-15 compareValue (the bits of the mask)
    //   Poll:  6-7 mask, 12-13 time-out in ms, 14-15 compareValue (the bits of the mask)
    // Older files hold only the first three types, whose bytes keep their meaning.
    // Read and Write use bytes 12 to 15 in different arrangements; the accessors of the one the type
    // does not name still work on the same bytes. A default record is all zeros: a Read of address 0
    // through Clause 45 with selector 0, no comparison.
    class Data
    {
    public:
        static constexpr int kSize = 16;

        Data() = default;
        // The record of exactly kSize bytes (callers check the length).
        static Data fromBytes(const char* bytes);
        // The 16-byte image, as stored in the macro file.
        QByteArray toBytes() const;

        qint32 type() const { return get<qint32>(0); }
        void setType(qint32 type) { put<qint32>(0, type); }

        quint16 address() const { return get<quint16>(4); }
        void setAddress(quint16 address) { put<quint16>(4, address); }
        quint32 delay() const { return get<quint32>(4); }
        void setDelay(quint32 ms) { put<quint32>(4, ms); }

        qint32 selector() const { return get<qint32>(8); }
        void setSelector(qint32 selector) { put<qint32>(8, selector); }

        // Read
        bool compare() const { return m_bytes[12] != 0; }
        void setCompare(bool on) { m_bytes[12] = on ? 1 : 0; }
        quint16 compareValue() const { return get<quint16>(14); }
        void setCompareValue(quint16 value) { put<quint16>(14, value); }

        // CompareMasked, Poll
        quint16 mask() const { return get<quint16>(6); }
        void setMask(quint16 mask) { put<quint16>(6, mask); }
        quint16 timeout() const { return get<quint16>(12); }
        void setTimeout(quint16 ms) { put<quint16>(12, ms); }

        // Write
        quint16 value() const { return get<quint16>(12); }
        void setValue(quint16 value) { put<quint16>(12, value); }
        bool verify() const { return m_bytes[14] != 0; }
        void setVerify(bool on) { m_bytes[14] = on ? 1 : 0; }

        const unsigned char* bytes() const { return m_bytes.data(); }

        friend bool operator==(const Data&, const Data&) = default;

    private:
        template <typename T>
        T get(std::size_t offset) const
        {
            return qFromLittleEndian<T>(m_bytes.data() + offset);
        }
        template <typename T>
        void put(std::size_t offset, T value)
        {
            qToLittleEndian<T>(value, m_bytes.data() + offset);
        }

        std::array<unsigned char, kSize> m_bytes{};
    };

    Macro();
    explicit Macro(const QUuid& id);

    const QUuid& getId() const { return m_id; }

    const QString& getName() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    QList<Data>& getData() { return m_data; }
    const QList<Data>& getConstData() const { return m_data; }
    void setData(QList<Data> data) { m_data = std::move(data); }
    void addData(const Data& data) { m_data.append(data); }

    // One line per action, as the editor, the progress dialog and the log show it: values in
    // hexadecimal, a Clause 45 register as MMD.0xADDRESS, a Clause 22 register by its decimal number:
    // "Read at 31.0xCA01 and compare to 0x0005", "Write 0x0001 to 22 and verify", "Delay 100 ms"; an
    // invalid type gives an empty text.
    static QString toString(const Data& data);

private:
    QUuid m_id;
    QString m_name;
    QList<Data> m_data;
};

static_assert(sizeof(Macro::Data) == Macro::Data::kSize, "a macro action is a 16-byte record");
static_assert(std::is_trivially_copyable_v<Macro::Data>);

Q_DECLARE_METATYPE(QSharedPointer<Macro>)
Q_DECLARE_METATYPE(QSharedPointer<Macro::Data>)

// Shared macros and actions travel inside QVariants only within the process; streaming carries nothing.
QDataStream& operator<<(QDataStream& stream, const QSharedPointer<Macro>& macro);
QDataStream& operator>>(QDataStream& stream, QSharedPointer<Macro>& macro);
QDataStream& operator<<(QDataStream& stream, const QSharedPointer<Macro::Data>& data);
QDataStream& operator>>(QDataStream& stream, QSharedPointer<Macro::Data>& data);
