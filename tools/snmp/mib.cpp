// mib.cpp - the table handlers, the refresh timer and the notifications.
//
// The library runs everything on the agent's one thread: requests, the
// timer and the notifications never overlap, so the board needs no lock.
#include "mib.hpp"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ztksnmp {

namespace {

// The tables under mib-2; the table helper adds the entry (.1), the column
// and the index.
const oid kEntPhysicalTable[] = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1};
const oid kEntPhySensorTable[] = {1, 3, 6, 1, 2, 1, 99, 1, 1};
const oid kEntStateTable[] = {1, 3, 6, 1, 2, 1, 131, 1, 1};
const oid kEntStateEntry[] = {1, 3, 6, 1, 2, 1, 131, 1, 1, 1};
const oid kEntStateNotifications[] = {1, 3, 6, 1, 2, 1, 131, 0};
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid kZeroDotZero[] = {0, 0};

// Columns served, first to last, of each table.
enum PhysColumn {
    PhysDescr = 2,
    PhysVendorType,
    PhysContainedIn,
    PhysClassCol,
    PhysParentRelPos,
    PhysName,
    PhysHardwareRev,
    PhysFirmwareRev,
    PhysSoftwareRev,
    PhysSerialNum,
    PhysMfgName,
    PhysModelName,
    PhysAlias,
    PhysAssetId,
    PhysIsFru
};
enum SensorColumn {
    SensType = 1,
    SensScale,
    SensPrecision,
    SensValue,
    SensOperStatus,
    SensUnits,
    SensTimeStamp,
    SensUpdateRate
};
enum StateColumn { StLastChanged = 1, StAdmin, StOper, StUsage, StAlarm, StStandby };

// Admin, usage and standby states the board cannot tell: unknown(1).
constexpr long kUnknownState = 1;
constexpr long kTrue = 1, kFalse = 2;  // TruthValue
constexpr long kNotifyEnabled = 1, kNotifyDisabled = 2;

struct Agent {
    Board* board = nullptr;
    double minIntervalSec = 5;
    u_long refreshedTicks = 0;  // agent uptime, hundredths, of the last refresh
};
Agent g_agent;

void sendChange(const OperChange& c)
{
    oid trap[OID_LENGTH(kEntStateNotifications) + 1];
    std::copy(std::begin(kEntStateNotifications), std::end(kEntStateNotifications), trap);
    trap[OID_LENGTH(kEntStateNotifications)] = c.now == OperState::Enabled ? kNotifyEnabled : kNotifyDisabled;
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID,
                              reinterpret_cast<const u_char*>(trap), sizeof trap);
    // The notification carries the row's administrative state and alarms.
    oid column[OID_LENGTH(kEntStateEntry) + 2];
    std::copy(std::begin(kEntStateEntry), std::end(kEntStateEntry), column);
    column[OID_LENGTH(kEntStateEntry) + 1] = static_cast<oid>(c.index);
    column[OID_LENGTH(kEntStateEntry)] = StAdmin;
    snmp_varlist_add_variable(&vars, column, OID_LENGTH(column), ASN_INTEGER,
                              reinterpret_cast<const u_char*>(&kUnknownState), sizeof kUnknownState);
    column[OID_LENGTH(kEntStateEntry)] = StAlarm;
    snmp_varlist_add_variable(&vars, column, OID_LENGTH(column), ASN_OCTET_STR, &c.alarm, 1);
    send_v2trap(vars);
    snmp_free_varbind(vars);
}

// Reads the board anew and reports the state changes it finds.
void refreshNow()
{
    const std::vector<OperChange> changes = g_agent.board->refresh();
    g_agent.refreshedTicks = netsnmp_get_agent_uptime();
    for (const OperChange& c : changes) sendChange(c);
}

// Reads the board when the last reading is older than the minimum
// interval.
void freshen()
{
    const auto age = std::chrono::steady_clock::now() - g_agent.board->refreshedAt();
    if (age < std::chrono::duration<double>(g_agent.minIntervalSec)) return;
    refreshNow();
}

// The timer reads every time it fires: the last reading ends a little after
// the timer started it, so asking its age would skip every other period.
void onTimer(unsigned int, void*)
{
    refreshNow();
}

void setInteger(netsnmp_request_info* r, u_char type, long value)
{
    snmp_set_var_typed_value(r->requestvb, type, &value, sizeof value);
}

void setText(netsnmp_request_info* r, const std::string& text)
{
    snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, text.data(), text.size());
}

void serveEntity(netsnmp_request_info* r, const Entity& e, unsigned column)
{
    switch (column) {
        case PhysDescr:
            return setText(r, e.descr);
        case PhysVendorType:
            snmp_set_var_typed_value(r->requestvb, ASN_OBJECT_ID, kZeroDotZero, sizeof kZeroDotZero);
            return;
        case PhysContainedIn:
            return setInteger(r, ASN_INTEGER, e.containedIn);
        case PhysClassCol:
            return setInteger(r, ASN_INTEGER, static_cast<long>(e.cls));
        case PhysParentRelPos:
            return setInteger(r, ASN_INTEGER, e.relPos);
        case PhysName:
            return setText(r, e.name);
        case PhysSoftwareRev:
            return setText(r, e.software);
        case PhysModelName:
            return setText(r, e.model);
        case PhysIsFru:
            return setInteger(r, ASN_INTEGER, e.fru ? kTrue : kFalse);
        default:
            return setText(r, "");  // revisions, serial, maker, alias, asset: the kit cannot read them
    }
}

void serveSensor(netsnmp_request_info* r, const Sensor& s, unsigned column)
{
    switch (column) {
        case SensType:
            return setInteger(r, ASN_INTEGER, static_cast<long>(s.type));
        case SensScale:
            return setInteger(r, ASN_INTEGER, kScaleUnits);
        case SensPrecision:
            return setInteger(r, ASN_INTEGER, s.precision);
        case SensValue:
            return setInteger(r, ASN_INTEGER, static_cast<long>(s.value));
        case SensOperStatus:
            return setInteger(r, ASN_INTEGER, static_cast<long>(s.status));
        case SensUnits:
            return setText(r, s.units);
        case SensTimeStamp:
            return setInteger(r, ASN_TIMETICKS, static_cast<long>(g_agent.refreshedTicks));
        default:
            return setInteger(r, ASN_UNSIGNED, std::lround(g_agent.minIntervalSec * 1000));
    }
}

void serveState(netsnmp_request_info* r, const StateRow& s, unsigned column)
{
    switch (column) {
        case StLastChanged: {
            const time_t when = std::chrono::system_clock::to_time_t(s.lastChanged);
            size_t len = 0;
            const u_char* text = date_n_time(&when, &len);
            snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, text, len);
            return;
        }
        case StOper:
            return setInteger(r, ASN_INTEGER, static_cast<long>(s.oper));
        case StAlarm:
            snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, &s.alarm, 1);
            return;
        default:
            return setInteger(r, ASN_INTEGER, kUnknownState);  // admin, usage, standby
    }
}

// One handler for the three tables: the table-data helper has found the
// row (GETNEXT and GETBULK arrive here as GET of the row it chose).  SETs
// never reach it: the tables are registered read-only, and the library
// answers them notWritable.
template <typename Row, void (*Serve)(netsnmp_request_info*, const Row&, unsigned)>
int handle(netsnmp_mib_handler*, netsnmp_handler_registration*, netsnmp_agent_request_info* info,
           netsnmp_request_info* requests)
{
    if (info->mode != MODE_GET) return SNMP_ERR_NOERROR;
    freshen();
    for (netsnmp_request_info* r = requests; r; r = r->next) {
        if (r->processed) continue;
        const auto* row = static_cast<const Row*>(netsnmp_tdata_extract_entry(r));
        const netsnmp_table_request_info* table = netsnmp_extract_table_info(r);
        if (!row || !table) {
            netsnmp_set_request_error(info, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        Serve(r, *row, table->colnum);
    }
    return SNMP_ERR_NOERROR;
}

template <typename Row, void (*Serve)(netsnmp_request_info*, const Row&, unsigned)>
bool registerTable(const char* name, const oid* tableOid, size_t tableLen, unsigned firstColumn,
                   unsigned lastColumn, const std::vector<Row>& rows)
{
    netsnmp_tdata* table = netsnmp_tdata_create_table(name, 0);
    if (!table) return false;
    for (const Row& row : rows) {
        netsnmp_tdata_row* r = netsnmp_tdata_create_row();
        if (!r) return false;
        r->data = const_cast<Row*>(&row);
        const long index = row.index;
        netsnmp_tdata_row_add_index(r, ASN_INTEGER, &index, sizeof index);
        netsnmp_tdata_add_row(table, r);
    }
    auto* info = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    if (!info) return false;
    netsnmp_table_helper_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = firstColumn;
    info->max_column = lastColumn;
    netsnmp_handler_registration* reg =
        netsnmp_create_handler_registration(name, handle<Row, Serve>, tableOid, tableLen, HANDLER_CAN_RONLY);
    return reg && netsnmp_tdata_register(reg, table, info) == MIB_REGISTERED_OK;
}

}  // namespace

bool registerTables(Board& board, double minIntervalSec)
{
    g_agent.board = &board;
    g_agent.minIntervalSec = minIntervalSec;
    g_agent.refreshedTicks = netsnmp_get_agent_uptime();
    const bool ok =
        registerTable<Entity, serveEntity>("entPhysicalTable", kEntPhysicalTable,
                                           OID_LENGTH(kEntPhysicalTable), PhysDescr, PhysIsFru,
                                           board.entities()) &&
        registerTable<Sensor, serveSensor>("entPhySensorTable", kEntPhySensorTable,
                                           OID_LENGTH(kEntPhySensorTable), SensType, SensUpdateRate,
                                           board.sensors()) &&
        registerTable<StateRow, serveState>("entStateTable", kEntStateTable, OID_LENGTH(kEntStateTable),
                                            StLastChanged, StStandby, board.states());
    // Even with nobody asking, the supplies and fans are watched, so that a
    // failure is notified when it happens.
    const double period = minIntervalSec > 0.1 ? minIntervalSec : 0.1;
    timeval tv{static_cast<time_t>(period), static_cast<suseconds_t>(std::fmod(period, 1.0) * 1e6)};
    return ok && snmp_alarm_register_hr(tv, SA_REPEAT, onTimer, nullptr) != 0;
}

}  // namespace ztksnmp
