#!/bin/bash
# A fleet of simulated appliances on this machine, watched as a site
# watches its boxes: N simulated boards, each with its own ztk-exporter on
# an address of its own (127.0.1.i:9797), a real Prometheus that finds them
# by file-based service discovery (labels instance, site, rack) and
# evaluates monitoring/prometheus/ztk-rules.yml, a real Alertmanager with
# the example configuration of monitoring/alertmanager/, and a webhook
# receiver; all on loopback, in a temporary folder, stopped by their PIDs
# at the end.  It then injects faults on four appliances chosen by a seed
# (input lost on a supply, a fan stopped, the case opened, a pair
# bypassed) and shows what reaches the webhook.
#
#   scripts/fleet.sh N            the shipped rules and intervals; runs until Ctrl-C
#   scripts/fleet.sh N --check    short intervals and `for:`; clears the faults
#                                 again and exits 0 only when exactly the
#                                 expected alerts fired and resolved in time
#
# `scripts/fleet.sh --help` lists the options.  Needs a built kit
# (build/plain, or --bin DIR) and Debian's prometheus and
# prometheus-alertmanager.
set -euo pipefail
exec python3 "$(dirname "$0")/fleet/fleet.py" "$@"
