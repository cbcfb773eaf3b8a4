// snmp_walk.cpp - the two sides of what a walk of ztk-snmp-agent's tables
// costs, for snmp_walk.py; built by snmp_walk.sh against the installed kit
// and net-snmp's client library.
//
//   snmp_walk bare ROUNDS
//       (on the board, under `ztksim run`) one refresh of the agent's board
//       model, the very code the agent runs, is every API call a walk
//       makes: prints the seconds of each of ROUNDS refreshes, the API
//       calls of one and the rows of the three tables.
//   snmp_walk walk HOST:PORT COMMUNITY OID...
//       one GETBULK walk of each subtree, as snmpbulkwalk does it, in one
//       session: prints the seconds of all of them together and the values
//       they returned.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entities.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int bare(int rounds)
{
    if (const int rc = ZTK_DLL_Init()) {
        std::fprintf(stderr, "snmp_walk: ZTK_DLL_Init: %d\n", rc);
        return 1;
    }
    {
        ztksnmp::Board board("bench");
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            board.refresh();
            std::printf("%.9f\n", since(start));
        }
        std::printf("calls %u rows %zu\n", board.apiCalls(),
                    board.entities().size() + board.sensors().size() + board.states().size());
    }
    ZTK_DLL_DeInit();
    return 0;
}

// Values of one subtree, walked with GETBULK (25 repetitions a request);
// -1 on a failed request.
long walkTree(netsnmp_session* ss, const char* text)
{
    oid root[MAX_OID_LEN];
    size_t rootLen = MAX_OID_LEN;
    if (!read_objid(text, root, &rootLen)) return -1;
    oid next[MAX_OID_LEN];
    size_t nextLen = rootLen;
    std::copy(root, root + rootLen, next);
    long values = 0;
    for (;;) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
        pdu->non_repeaters = 0;
        pdu->max_repetitions = 25;
        snmp_add_null_var(pdu, next, nextLen);
        netsnmp_pdu* response = nullptr;
        if (snmp_synch_response(ss, pdu, &response) != STAT_SUCCESS || !response ||
            response->errstat != SNMP_ERR_NOERROR) {
            if (response) snmp_free_pdu(response);
            return -1;
        }
        bool done = true;
        for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable) {
            const bool inside = v->name_length > rootLen && snmp_oid_compare(root, rootLen, v->name, rootLen) == 0;
            if (!inside || v->type == SNMP_ENDOFMIBVIEW) {
                done = true;
                break;
            }
            ++values;
            std::copy(v->name, v->name + v->name_length, next);
            nextLen = v->name_length;
            done = false;
        }
        snmp_free_pdu(response);
        if (done) return values;
    }
}

int walk(const char* peer, const char* community, char** trees, int count)
{
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    setenv("MIBS", "", 1);
    init_snmp("snmp_walk");
    netsnmp_session session;
    snmp_sess_init(&session);
    session.peername = const_cast<char*>(peer);
    session.version = SNMP_VERSION_2c;
    session.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
    session.community_len = std::strlen(community);
    session.timeout = 5000000;
    session.retries = 0;
    netsnmp_session* ss = snmp_open(&session);
    if (!ss) {
        std::fprintf(stderr, "snmp_walk: cannot open a session to %s\n", peer);
        return 1;
    }
    long values = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const long n = walkTree(ss, trees[i]);
        if (n < 0) {
            std::fprintf(stderr, "snmp_walk: walk of %s failed\n", trees[i]);
            return 1;
        }
        values += n;
    }
    std::printf("%.9f %ld\n", since(start), values);
    snmp_close(ss);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "bare") return bare(std::atoi(argv[2]));
    if (argc >= 5 && std::string(argv[1]) == "walk") return walk(argv[2], argv[3], argv + 4, argc - 4);
    std::fprintf(stderr, "usage: snmp_walk bare ROUNDS | snmp_walk walk HOST:PORT COMMUNITY OID...\n");
    return 2;
}
