"""The lab's standard world, built from a scenario's [network] table.

    client ---- router ---- isp ---- internet hosts
    eth0         lan0 10.250.1.1      10.250.3.53  dns.lab (dnsmasq)
    10.250.1.2   wan0 10.250.2.1      10.250.3.80  www.target.lab (web, mail ports)
                        10.250.2.2    10.250.3.81  www.reference.lab (web)
                        10.250.3.1    10.250.3.31  proxy.lab:8888 (tinyproxy)
                                      10.250.3.90  speed.lab:80 (pelliton-speedd)
    eth1..eth5 (extra links): 10.250.1N.2 to the router's side N at 10.250.1N.1

The second hop (10.250.3.99) lies beyond the isp: an echo request with TTL 2 expires at the isp,
which answers with time-exceeded. Every link also carries IPv6 (fd00:250:N::/64 beside
10.250.N.0/24, the same last number), the hosts have AAAA records beside their A records, and
www.v6only.lab (fd00:250:3::82: web, SMTP) and mail.v6only.lab (fd00:250:3::83: SMTP, no web
server) have AAAA records alone. Every address exists only
inside this run's namespaces."""

import calendar
import os
import time

import labnet
from labnet import LabError

ADDRESSES = {
    "CLIENT_IP": "10.250.1.2",
    "CLIENT_MASK": "255.255.255.0",
    "CLIENT_MAC": "02:50:01:00:00:02",
    "GATEWAY": "10.250.1.1",
    "GATEWAY_MAC": "02:50:01:00:00:01",
    "ROUTER_WAN": "10.250.2.1",
    "ISP": "10.250.2.2",
    "ISP_DOWN": "10.250.3.1",
    "DNS_IP": "10.250.3.53",
    "TARGET": "www.target.lab",
    "TARGET_IP": "10.250.3.80",
    "REFERENCE": "www.reference.lab",
    "REFERENCE_IP": "10.250.3.81",
    "PROXY_HOST": "proxy.lab",
    "PROXY_IP": "10.250.3.31",
    "PROXY_PORT": "8888",
    "DEAD_PROXY_PORT": "3129",   # on proxy.lab: nothing listens there
    "SPEED_HOST": "speed.lab",
    "SPEED_IP": "10.250.3.90",
    "SECOND_HOP": "10.250.3.99",
    "UNKNOWN_HOST": "nosuch.lab",
    "LINK_LOCAL_IP": "169.254.80.2",
    "PORTAL_HOST": "portal.lab",
    "PORTAL_IP": "10.250.3.70",
    "PORTAL_LOGIN": "http://portal.lab/login?from=lab",
    "PORTAL_API": "http://10.250.3.70:8908/api",
    "CLIENT_IP6": "fd00:250:1::2",
    "GATEWAY_IP6": "fd00:250:1::1",
    "DNS_IP6": "fd00:250:3::53",
    "TARGET_IP6": "fd00:250:3::80",
    "REFERENCE_IP6": "fd00:250:3::81",
    "V6_HOST": "www.v6only.lab",
    "V6_IP6": "fd00:250:3::82",
    "V6_MAIL_HOST": "mail.v6only.lab",
    "V6_MAIL_IP6": "fd00:250:3::83",
    "SECOND_HOP_PORT": "443",
    "PROXY_USER": "alice",
    "PROXY_PASSWORD": "s3cret",
    # The local-link worlds: settings copied from another network, a gateway nobody holds, and
    # a second device on the client's link (a host of the link's own network, or one that
    # claims the client's address).
    "MISFIT_CIDR": "192.168.77.2/24",
    "MISFIT_IP": "192.168.77.2",
    "MISFIT_GATEWAY": "192.168.77.1",
    "ABSENT_GATEWAY": "10.250.1.9",
    "LAN_HOST_IP": "10.250.1.3",
    "LAN_HOST_MAC": "02:50:01:00:00:03",
    "INTRUDER_MAC": "02:50:01:00:00:66",
    "INTRUDER_MAC_SHOWN": "02-50-01-00-00-66",
    # Each DNS server on its own: a second name server, and the page a rewriting one sends to.
    "DNS2_IP": "10.250.3.54",
    "AD_IP": "10.250.3.66",
}

# The [network] keys, their defaults and what they may be.
DEFAULTS = {
    # One entry per client link, in order: "static", "dhcp" (first link only), "dhcp-fail"
    # (the DHCP client gets no answer and falls back to a link-local address) or
    # "nic-no-address" (dressed as an Ethernet card, no IPv4 address). [] = only lo.
    "links": ["static"],
    "loopback": "up",            # up | down
    "default_route": True,       # the first link's default route (static or from the lease)
    "resolv_conf": "nameserver",  # nameserver | none: the client's /etc/resolv.conf
    "dns_server": "up",          # up | down (nothing listens) | silent (queries dropped) |
                                 # empty (answers that no lab name exists)
    "gateway_echo": "answer",    # answer | silent: the router drops echo requests to itself |
                                 # dead: the router drops everything from the client
    "gateway_echo_loss": 0,      # 0, 25, 50, 75: that share of echo requests to the router lost
    "second_hop": "answer",      # answer | silent: echo requests dropped on entering the isp |
                                 # dead: everything dropped on entering the isp
    "second_hop_host": "none",   # none | refuse (SECOND_HOP exists, no port open) | accept
                                 # (a listener on SECOND_HOP:SECOND_HOP_PORT)
    "target_web": "200",         # 200 | 404 (the lab's listener) | nginx (index.html) | closed |
                                 # large: a 20000-byte page written in one piece | large-split:
                                 # its head first, its body a moment later
    "target_direct": "open",     # open | blocked: the router resets client connections to :80
    "target_ports": [25],        # the target's listening mail/telnet ports
    "target_silent": False,      # the target's closed ports drop instead of refusing
    "reference_web": "200",      # 200 | closed | silent
    "proxy_server": False,       # tinyproxy on proxy.lab:8888
    "speedd": False,             # pelliton-speedd on speed.lab:80
    "shape_mbit": 0,             # token bucket on the client's first link, both directions
    "shape_queue_ms": 50,        # the bucket's queue (tbf latency)
    "senders_cc": "",            # the client's and the servers' congestion control (reno); "":
                                 # the machine's (BBR here, which keeps queues short)
    "speedd_per_client": 0,      # pelliton-speedd's --max-connections-per-client; 0: none
    "delay": 0,                  # round trip in whole ms added between the router and the isp
    "line_loss": 0,              # percent of frames lost by chance each way between the router
                                 # and the isp (wirefilter): the round trip loses about twice that
    "link_loss": 0,              # the same on the client's first link, between it and the router
    "portal": "none",            # none | 200 | 302 | 511: DNS answers every name with portal.lab,
                                 # whose web server answers so (302: to PORTAL_LOGIN)
    "captive_api": False,        # the lease names portal.lab's RFC 8908 API, which says captive
    "proxy_auth": False,         # tinyproxy wants PROXY_USER and PROXY_PASSWORD (BasicAuth)
    "target_alt_port": 0,        # the target's listener also answers 200 on this port
    # HTTPS: the target's TLS server on :443 and its certificate (the client trusts the lab's
    # CA alone): good | other (made out to other.www.target.lab) | stranger (an unknown CA) |
    # expired | notyet (valid from 30 days on) | plain (plain HTTP on :443: no handshake)
    "target_https": "none",
    "reference_clock": 0,        # seconds the reference site's Date is off; 0: it sends none
    # The path's packet size: the link between the router and the isp carries packets up to
    # path_mtu bytes (0: the links' own 1500); mtu_notices drop: the router and the isp send no
    # "too big" notice (ICMP fragmentation needed) for what it cannot carry.
    "path_mtu": 0,
    "mtu_notices": "pass",
    "client_ipv6": True,         # false: the client has no IPv6 address or route (IPv4 only)
    "target_ipv6": "refuse",     # refuse: nothing listens on the target's IPv6 address | silent:
                                 # its web port drops IPv6 (an IPv6 black hole beside IPv4)
    # the site's own server fails, a proxy beside a working direct path does not forward
    "target_status": 0,          # 0 | 500 | 503: nginx answers every request with this status
    "proxy_upstream": "none",    # none | dead: tinyproxy passes requests to a parent proxy that
                                 # is gone (nothing listens at PROXY_HOST:DEAD_PROXY_PORT)
    # The local link (first link, static): the client's address and gateway, and a second
    # device on its link: none | host (LAN_HOST_IP, which keeps asking for the router's
    # address) | intruder (holds the client's address; the router's ARP entry points at it).
    "client_address": "10.250.1.2/24",
    "client_gateway": "10.250.1.1",
    "lan_device": "none",
    "dns_first": "none",         # none | silent: resolv.conf names DNS2_IP first, a dnsmasq
                                 # whose queries nftables drops
    # The IPv6 line beyond the router: 25 drops every fourth IPv6 echo request the router
    # forwards (a counter, not chance: the share is exact and no other packet is touched).
    "ipv6_echo_loss": 0,
    # The client's own link losing echoes: 20 drops every fifth echo request of the line's series
    # (TTL 64) that the router takes from the client, to itself and to forward alike (a counter
    # per direction, not chance: the shares are exact; the reachability probe's TTL 128 requests
    # and every other packet pass).
    "link_echo_loss": 0,
}

CHOICES = {
    "loopback": {"up", "down"},
    "resolv_conf": {"nameserver", "none"},
    "dns_server": {"up", "down", "silent", "empty", "rewrite"},
    "gateway_echo": {"answer", "silent", "dead"},
    "gateway_echo_loss": {0, 25, 50, 75},
    "second_hop": {"answer", "silent", "dead"},
    "second_hop_host": {"none", "refuse", "accept"},
    "target_web": {"200", "404", "nginx", "closed", "large", "large-split"},
    "senders_cc": {"", "reno"},
    "target_direct": {"open", "blocked"},
    "reference_web": {"200", "closed", "silent"},
    "portal": {"none", "200", "302", "511"},
    "target_https": {"none", "good", "other", "stranger", "expired", "notyet", "plain"},
    "mtu_notices": {"pass", "drop"},
    "client_ipv6": {True, False},
    "target_ipv6": {"refuse", "silent"},
    "target_status": {0, 500, 503},
    "proxy_upstream": {"none", "dead"},
    "lan_device": {"none", "host", "intruder"},
    "dns_first": {"none", "silent"},
    "ipv6_echo_loss": {0, 25},
    "link_echo_loss": {0, 20},
}

LINK_KINDS = ("static", "dhcp", "dhcp-fail", "nic-no-address")
RESOLV_OPTIONS = "options timeout:1 attempts:1\n"
# The sysfs attributes copied when a veth end is dressed as an Ethernet card.
NIC_ATTRIBUTES = ("type", "uevent", "address", "addr_len", "ifindex", "iflink", "operstate",
                  "carrier", "mtu", "flags", "dev_id", "dev_port", "broadcast", "tx_queue_len")


def network_options(table):
    opts = dict(DEFAULTS)
    for key, value in table.items():
        if key not in DEFAULTS:
            raise LabError("unknown [network] key %r" % key)
        if key in CHOICES and value not in CHOICES[key]:
            raise LabError("[network] %s = %r is not one of %s" % (key, value,
                                                                  sorted(map(str, CHOICES[key]))))
        opts[key] = value
    for key, top in (("delay", 10000), ("shape_queue_ms", 2000), ("speedd_per_client", 1000)):
        if not isinstance(opts[key], int) or isinstance(opts[key], bool) \
                or not 0 <= opts[key] <= top:
            raise LabError("[network] %s = %r is not a whole number from 0 to %d"
                           % (key, opts[key], top))
    for key in ("line_loss", "link_loss"):
        if not isinstance(opts[key], (int, float)) or isinstance(opts[key], bool) \
                or not 0 <= opts[key] <= 50:
            raise LabError("[network] %s = %r is not a share from 0 to 50" % (key, opts[key]))
    for i, kind in enumerate(opts["links"]):
        if kind not in LINK_KINDS or (kind == "dhcp" and i != 0):
            raise LabError("link %d: %r (dhcp only on the first link)" % (i, kind))
    return opts


class World:
    """What the scenario's runs need to know of the built world."""

    def __init__(self, lab, opts, paths):
        self.lab = lab
        self.opts = opts
        self.paths = paths
        self.vars = dict(ADDRESSES)
        self.client = None
        self.internet = None

    def build(self):
        lab, o = self.lab, self.opts
        self.client = lab.netns("client")
        # No duplicate address detection: the links' IPv6 addresses (and the routes that
        # route PRINT lists for them) are final at once, not a second or two later.
        lab.sh(self.client, "sysctl", "-q", "-w", "net.ipv6.conf.default.accept_dad=0",
               "net.ipv6.conf.all.accept_dad=0")
        router = lab.netns("router")
        isp = lab.netns("isp")
        self.internet = net = lab.netns("net")
        self.router = router
        # Nor on the far side: a link-local address still in its detection cannot ask for a
        # neighbour, and the first IPv6 packets of a run would wait for it.
        for ns in (router, isp, net):
            lab.sh(ns, "sysctl", "-q", "-w", "net.ipv6.conf.default.accept_dad=0",
                   "net.ipv6.conf.all.accept_dad=0")

        # Files first: `ip netns exec` binds them at every start.
        lab.etc_file(self.client, "hosts", "127.0.0.1\tlocalhost\n")
        lab.etc_file(net, "hosts", "127.0.0.1\tlocalhost\n")
        lab.etc_file(net, "resolv.conf", "nameserver %s\n%s" % (ADDRESSES["DNS_IP"],
                                                                RESOLV_OPTIONS))
        resolv = RESOLV_OPTIONS
        if o["resolv_conf"] == "nameserver" and not (o["links"] and o["links"][0] == "dhcp"):
            resolv = "%snameserver %s\n%s" % (_first_nameserver(o), ADDRESSES["DNS_IP"],
                                               RESOLV_OPTIONS)
        lab.etc_file(self.client, "resolv.conf", resolv)

        if o["loopback"] == "down":
            lab.ip(self.client, "link", "set", "lo", "down")

        # Router and the path beyond it. A round trip goes on the router's uplink: everything
        # beyond the gateway is that much farther away, the gateway itself is not.
        if o["line_loss"]:
            lab.lossy_link(router, "wan0", isp, "up0", o["delay"], o["line_loss"])
        elif o["delay"]:
            lab.delay_link(router, "wan0", isp, "up0", o["delay"])
        else:
            lab.veth(router, "wan0", isp, "up0")
        lab.addr(router, "wan0", "10.250.2.1/24")
        lab.addr(isp, "up0", "10.250.2.2/24")
        lab.route(router, "default", "via", "10.250.2.2")
        lab.veth(isp, "net0", net, "eth0")
        lab.addr(isp, "net0", "10.250.3.1/24")
        lab.route(isp, "10.250.0.0/16", "via", "10.250.2.1")
        for key in ("DNS_IP", "TARGET_IP", "REFERENCE_IP", "PROXY_IP", "SPEED_IP", "PORTAL_IP"):
            lab.addr(net, "eth0", ADDRESSES[key] + "/24")
        if o["second_hop_host"] != "none":
            lab.addr(net, "eth0", ADDRESSES["SECOND_HOP"] + "/24")
        lab.route(net, "default", "via", "10.250.3.1")
        # The same again in IPv6.
        lab.addr(router, "wan0", "fd00:250:2::1/64")
        lab.addr(isp, "up0", "fd00:250:2::2/64")
        lab.route(router, "default", "via", "fd00:250:2::2")
        lab.addr(isp, "net0", "fd00:250:3::1/64")
        lab.route(isp, "fd00:250::/32", "via", "fd00:250:2::1")
        for key in ("DNS_IP6", "TARGET_IP6", "REFERENCE_IP6", "V6_IP6", "V6_MAIL_IP6"):
            lab.addr(net, "eth0", ADDRESSES[key] + "/64")
        lab.route(net, "default", "via", "fd00:250:3::1")
        lab.forwarding(router)
        lab.forwarding(isp)
        if o["line_loss"] or o["delay"]:
            lab.pin_neighbours(router, "wan0", isp, "up0", ["10.250.2.1", "fd00:250:2::1"],
                               ["10.250.2.2", "fd00:250:2::2"])

        # The client's links.
        for i, kind in enumerate(o["links"]):
            ifname = "eth%d" % i
            if i == 0 and o["lan_device"] != "none":
                self._shared_lan(router, ifname)
            elif i == 0 and o["link_loss"]:
                # A lossy link to the router: its taps take the addresses the veth ends would.
                lab.lossy_link(self.client, ifname, router, "lan0", 0, o["link_loss"])
                lab.ip(self.client, "link", "set", ifname, "address", ADDRESSES["CLIENT_MAC"])
                lab.ip(router, "link", "set", "lan0", "address", ADDRESSES["GATEWAY_MAC"])
                lab.addr(router, "lan0", "10.250.1.1/24")
                lab.addr(router, "lan0", "fd00:250:1::1/64")
                lab.pin_neighbours(self.client, ifname, router, "lan0",
                                   ["10.250.1.2", "fd00:250:1::2"], ["10.250.1.1", "fd00:250:1::1"])
            elif i == 0:
                lab.veth(self.client, ifname, router, "lan0", ADDRESSES["CLIENT_MAC"],
                         ADDRESSES["GATEWAY_MAC"])
                lab.addr(router, "lan0", "10.250.1.1/24")
                lab.addr(router, "lan0", "fd00:250:1::1/64")
            else:
                side = "side%d" % i
                lab.veth(self.client, ifname, router, side, "02:50:1%d:00:00:02" % i,
                         "02:50:1%d:00:00:01" % i)
                lab.addr(router, side, "10.250.1%d.1/24" % i)
            if kind == "static":
                if i == 0:
                    lab.addr(self.client, ifname, o["client_address"])
                    if o["default_route"]:
                        # onlink: a gateway outside the address's network is taken as typed.
                        lab.route(self.client, "default", "via", o["client_gateway"],
                                  *(["dev", ifname, "onlink"]
                                    if o["client_gateway"] != "10.250.1.1" else []))
                else:
                    lab.addr(self.client, ifname, "10.250.1%d.2/24" % i)
            # Settings copied from another network carry none of this link's IPv6 either; an
            # IPv4-only client has none at all.
            if i == 0 and kind in ("static", "dhcp") and o["client_ipv6"] and \
                    o["client_address"] == DEFAULTS["client_address"]:
                # Dual stack on the first link; without a default route there is none in IPv6
                # either.
                lab.addr(self.client, ifname, "fd00:250:1::2/64")
                if o["default_route"]:
                    lab.route(self.client, "default", "via", "fd00:250:1::1")

        if o["target_https"] not in ("none", "plain"):
            self._tls_files()
        self._client_machine()
        self._lan_device(router)
        self._filters(router, isp, net)
        if o["path_mtu"]:
            self._path_mtu(router, isp)
        if o["target_ipv6"] == "silent":
            self._ipv6_black_hole(net)
        if o["ipv6_echo_loss"]:
            self._ipv6_echo_loss(router)
        if o["shape_mbit"] and o["links"]:
            self._shape(router, "lan0")
            self._shape(self.client, "eth0")
        if o["senders_cc"]:
            for ns in (self.client, net):
                lab.sh(ns, "sysctl", "-q", "-w",
                       "net.ipv4.tcp_congestion_control=" + o["senders_cc"])
        self._dns_servers_apart(net)
        self._servers(net)
        for i, kind in enumerate(o["links"]):
            if kind == "dhcp":
                self._dhcp_server(router)
                self._dhcp_client("eth%d" % i, expect_lease=True)
            elif kind == "dhcp-fail":
                self._dhcp_client("eth%d" % i, expect_lease=False)
        return self

    # --- a second device on the client's link ---

    def _shared_lan(self, router, ifname):
        """The client's first link as a switch: the router's lan0 is a bridge with the client
        and a second device as its ports, the router's addresses on the bridge."""
        lab, a = self.lab, ADDRESSES
        lab.ip(router, "link", "add", "lan0", "address", a["GATEWAY_MAC"], "type", "bridge",
               "stp_state", "0", "forward_delay", "0")
        lab.ip(router, "link", "set", "lan0", "up")
        lab.veth(self.client, ifname, router, "lan0c", a["CLIENT_MAC"])
        lab.ip(router, "link", "set", "lan0c", "master", "lan0")
        self.lan = lab.netns("lan")
        lab.sh(self.lan, "sysctl", "-q", "-w", "net.ipv6.conf.default.accept_dad=0",
               "net.ipv6.conf.all.accept_dad=0")
        mac = a["LAN_HOST_MAC"] if self.opts["lan_device"] == "host" else a["INTRUDER_MAC"]
        lab.veth(self.lan, "eth0", router, "lan0d", mac)
        lab.ip(router, "link", "set", "lan0d", "master", "lan0")
        lab.addr(router, "lan0", "10.250.1.1/24")

    def _lan_device(self, router):
        """The second device's address and what it does on the link."""
        lab, a = self.lab, ADDRESSES
        kind = self.opts["lan_device"]
        if kind == "host":
            lab.addr(self.lan, "eth0", a["LAN_HOST_IP"] + "/24")
            # A host of the link's own network that keeps talking to its router: each round
            # forgets the router's hardware address first, so every ping asks for it again
            # with a broadcast that every device on the link hears.
            lab.spawn(self.lan, ["sh", "-c", "while :; do ip neigh flush dev eth0; "
                                 "ping -c 1 -W 1 %s >/dev/null 2>&1; sleep 0.2; done"
                                 % a["GATEWAY"]], "lan-host")
        elif kind == "intruder":
            lab.addr(self.lan, "eth0", a["CLIENT_IP"] + "/24")
            # The router took the intruder's claim: its entry for the address points at the
            # intruder, so what the router sends to the client goes there.
            lab.ip(router, "neigh", "replace", a["CLIENT_IP"], "lladdr", a["INTRUDER_MAC"],
                   "nud", "permanent", "dev", "lan0")

    # --- the client as a machine of its own ---

    def _client_machine(self):
        lab = self.lab
        os.makedirs(lab.path("dhcp"), exist_ok=True)
        nics = [self._nic_dress("eth%d" % i) for i, kind in enumerate(self.opts["links"])
                if kind == "nic-no-address"]
        proc = lab.spawn(self.client, ["unshare", "--pid", "--fork", "--mount-proc", "--uts",
                                       "--propagation", "private", "sh",
                                       self.paths["client_machine"], lab.path("dhcp")] + nics,
                         "client-machine", ready_line="ready", env=self._client_env())
        # unshare forked the machine's process 1; nsenter needs its pid as the host sees it.
        with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
            children = f.read().split()
        if len(children) != 1:
            raise LabError("the client machine did not start: %s" % lab.tail("client-machine"))
        self.machine_pid = children[0]

    def _client_env(self):
        """The client machine's environment: the lab's CA store when the world has one."""
        store = getattr(self, "ca_store", None)
        return dict(os.environ, LAB_CA_CERTS=store) if store else None

    def _tls_files(self):
        """The lab's CA and the target's certificates, made in the run's folder; the CA alone
        is the client's trusted store (bound over /etc/ssl/certs in the client machine)."""
        lab = self.lab
        folder = lab.path("tls")
        os.makedirs(folder)
        now = time.time()
        stamp = lambda t: time.strftime("%Y%m%d%H%M%SZ", time.gmtime(t))  # noqa: E731
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                              "make_test_certs.sh")
        labnet.run(["sh", script, folder, ADDRESSES["TARGET"], stamp(now + 30 * 86400),
                    stamp(now + 400 * 86400)])
        self.ca_store = lab.path("ca-store")
        os.makedirs(self.ca_store)
        with open(os.path.join(folder, "ca.pem")) as src, \
                open(os.path.join(self.ca_store, "ca-certificates.crt"), "w") as dst:
            dst.write(src.read())
        kind = {"notyet": "dated"}.get(self.opts["target_https"], self.opts["target_https"])
        self.tls_prefix = os.path.join(folder, "%s-%s" % (ADDRESSES["TARGET"], kind))

    def _nic_dress(self, ifname):
        """A sysfs folder for a veth end that makes it look like an Ethernet card: its own
        attributes and a device with a driver. The client machine mounts it over the real one.
        Network namespaces hold no hardware; this is what an adapter with the cable in and no
        address looks like to the adapter source."""
        folder = self.lab.path("nic-" + ifname)
        os.makedirs(os.path.join(folder, "device"))
        for name in NIC_ATTRIBUTES:
            got = self.lab.sh(self.client, "cat", "/sys/class/net/%s/%s" % (ifname, name),
                              check=False)
            if got.returncode == 0:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(got.stdout)
        os.symlink("../../../bus/pci/drivers/e1000e", os.path.join(folder, "device", "driver"))
        return "%s=%s" % (ifname, folder)

    def client_args(self, args):
        """A command line that runs args inside the client machine."""
        return ["nsenter", "--target", self.machine_pid, "--net", "--mount", "--pid", "--uts",
                "--"] + \
            list(args)

    # --- packet filters and shaping ---

    def _filters(self, router, isp, net):
        o = self.opts
        rules = []
        forward = []
        if o["gateway_echo"] == "silent":
            rules.append("icmp type echo-request drop")
        elif o["gateway_echo"] == "dead":
            # A router that is really down: nothing from the client is answered or forwarded.
            rules.append('iifname "lan0" drop')
            forward.append('iifname "lan0" drop')
        elif o["gateway_echo_loss"]:
            # A counter, not chance: of every four echo requests the first N/25 are lost, so
            # the ping tool's summary shows exactly that share.
            # Only the reachability probe's requests (TTL 128) count: the line's echo series
            # (TTL 64) would share the counter and shift which of the four are lost.
            rules.append("ip ttl 128 icmp type echo-request numgen inc mod 4 < %d drop"
                         % (o["gateway_echo_loss"] // 25))
        if o["link_echo_loss"]:
            # A forwarded request has lost one of its TTL by the forward hook.
            lost = ('iifname "lan0" ip ttl %d icmp type echo-request numgen inc mod %d == 0 drop')
            every = 100 // o["link_echo_loss"]
            rules.append(lost % (64, every))
            forward.append(lost % (63, every))
        if o["target_direct"] == "blocked":
            forward.append("ip daddr %s tcp dport 80 reject with tcp reset" % ADDRESSES["TARGET_IP"])
        self.lab.nft(router, _table(input_rules=rules, forward_rules=forward))
        if o["second_hop"] == "silent":
            self.lab.nft(isp, _table(prerouting_rules=["icmp type echo-request drop"]))
        elif o["second_hop"] == "dead":
            # The line beyond the router is down: nothing gets into the isp.
            self.lab.nft(isp, _table(prerouting_rules=['iifname "up0" drop']))
        net_rules = []
        if o["target_silent"]:
            open_ports = [80] if o["target_web"] != "closed" else []
            open_ports += list(o["target_ports"])
            keep = "tcp dport != { %s } " % ", ".join(map(str, open_ports)) if open_ports else ""
            net_rules.append("ip daddr %s %sip protocol tcp drop" % (ADDRESSES["TARGET_IP"], keep))
        if o["reference_web"] == "silent":
            net_rules.append("ip daddr %s tcp dport 80 drop" % ADDRESSES["REFERENCE_IP"])
        if o["dns_server"] == "silent":
            net_rules.append("ip daddr %s udp dport 53 drop" % ADDRESSES["DNS_IP"])
        if net_rules:
            self.lab.nft(net, _table(input_rules=net_rules))

    def _path_mtu(self, router, isp):
        """A smaller link beyond the router, as a PPPoE line or a tunnel is; without its
        notices, what is too big for it vanishes."""
        mtu = str(self.opts["path_mtu"])
        self.lab.ip(router, "link", "set", "wan0", "mtu", mtu)
        self.lab.ip(isp, "link", "set", "up0", "mtu", mtu)
        if self.opts["mtu_notices"] == "drop":
            # A router's own notices leave through its output hook.
            rules = ("table ip pmtu {\n chain out {\n  type filter hook output priority 0;\n"
                     "  icmp type destination-unreachable icmp code frag-needed drop\n }\n}\n")
            self.lab.nft(router, rules)
            self.lab.nft(isp, rules)

    def _ipv6_black_hole(self, net):
        """The target's web port swallows IPv6 while IPv4 gets through."""
        self.lab.nft(net, "table inet v6hole {\n chain input {\n  type filter hook input "
                          "priority 0;\n  ip6 daddr %s tcp dport 80 drop\n }\n}\n"
                     % ADDRESSES["TARGET_IP6"])

    def _ipv6_echo_loss(self, router):
        """Of every four IPv6 echo requests the router forwards, the first is lost; IPv4 and
        the echoes to the router itself pass."""
        self.lab.nft(router, "table inet v6loss {\n chain forward {\n  type filter hook forward "
                             "priority 0;\n  icmpv6 type echo-request numgen inc mod 4 == 0 drop\n"
                             " }\n}\n")

    def _shape(self, ns, ifname, verb="add"):
        rate = self.opts["shape_mbit"]
        # A burst of a few frames and a queue of 50 ms unless set: the rate holds from the first
        # round trip.
        self.lab.sh(ns, "tc", "qdisc", verb, "dev", ifname, "root", "tbf", "rate",
                    "%dmbit" % rate, "burst", "16kb", "latency",
                    "%dms" % self.opts["shape_queue_ms"])

    def reshape(self, rate):
        """Changes the token bucket of a world built with shape_mbit to rate, both directions,
        between two runs (the line got slower or faster)."""
        if not (self.opts["shape_mbit"] and self.opts["links"]):
            raise LabError("a run's shape_mbit needs the world's shape_mbit")
        self.opts["shape_mbit"] = rate
        self._shape(self.router, "lan0", "change")
        self._shape(self.client, "eth0", "change")

    # --- servers ---

    def _servers(self, net):
        lab, o, a = self.lab, self.opts, ADDRESSES
        if o["dns_server"] != "down":
            records = []
            for name, key in (("www.target.lab", "TARGET_IP"), ("www.reference.lab", "REFERENCE_IP"),
                              ("proxy.lab", "PROXY_IP"), ("speed.lab", "SPEED_IP"),
                              ("dns.lab", "DNS_IP")):
                six = a.get(key + "6")
                records.append("--host-record=%s,%s%s" % (name, a[key], "," + six if six else ""))
            # The IPv6-only hosts: AAAA records alone.
            for name, key in (("V6_HOST", "V6_IP6"), ("V6_MAIL_HOST", "V6_MAIL_IP6")):
                records.append("--host-record=%s,%s" % (a[name], a[key]))
            if o["dns_server"] == "empty":
                records = []  # --local: every lab name then does not exist
            local = ["--local=/lab/"]
            if o["dns_server"] == "rewrite":
                # A provider's server that answers every missing name with its own page.
                records, local = records + ["--address=/#/%s" % a["AD_IP"]], []
            if o["portal"] != "none":
                # A network that wants its users to sign in first: every name is the portal.
                records, local = ["--address=/#/%s" % a["PORTAL_IP"]], []
            lab.spawn(net, ["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                            "--no-hosts", "--bind-interfaces", "--listen-address=" + a["DNS_IP"],
                            "--port=53", "--user=root",
                            "--log-queries", "--log-facility=-"] + local + records, "dns")
            lab.wait_listening(net, "udp", a["DNS_IP"], 53, "dns")
        args = ["python3", self.paths["listeners"], "--log", lab.path("requests.log")]
        if o["target_status"]:
            self._nginx_status(net, a["TARGET_IP"], o["target_status"])
        elif o["target_web"] in ("large", "large-split"):
            args += ["--large", "%s:80=20000:%s" % (a["TARGET_IP"],
                                                    "split" if o["target_web"] == "large-split"
                                                    else "one")]
        elif o["target_web"] == "nginx":
            self._nginx(net, a["TARGET_IP"])
        elif o["target_web"] != "closed":
            args += ["--http", "%s:80=%s" % (a["TARGET_IP"], o["target_web"])]
        for port in o["target_ports"]:
            args += ["--tcp", "%s:%d" % (a["TARGET_IP"], port)]
        if o["reference_web"] == "200":
            args += ["--http", "%s:80=200" % a["REFERENCE_IP"]]
            if o["reference_clock"]:
                args += ["--dated", "%s:80=%d" % (a["REFERENCE_IP"], o["reference_clock"])]
        if o["target_https"] != "none":
            prefix = self.tls_prefix if o["target_https"] != "plain" else "plain"
            args += ["--https", "%s:443=%s" % (a["TARGET_IP"], prefix)]
        # The IPv6-only hosts: a web site with SMTP, and a mail host without a web server.
        args += ["--http", "[%s]:80=200" % a["V6_IP6"], "--tcp", "[%s]:25" % a["V6_IP6"],
                 "--tcp", "[%s]:25" % a["V6_MAIL_IP6"]]
        if o["second_hop_host"] == "accept":
            args += ["--tcp", "%s:%s" % (a["SECOND_HOP"], a["SECOND_HOP_PORT"])]
        if o["target_alt_port"]:
            args += ["--http", "%s:%d=200" % (a["TARGET_IP"], o["target_alt_port"])]
        if o["dns_server"] == "rewrite":
            args += ["--http", "%s:80=200" % a["AD_IP"]]
        if o["portal"] != "none":
            status = o["portal"] + ("@" + a["PORTAL_LOGIN"] if o["portal"] == "302" else "")
            args += ["--http", "%s:80=%s" % (a["PORTAL_IP"], status)]
        if o["captive_api"]:
            args += ["--captive", "%s:8908=%s" % (a["PORTAL_IP"], a["PORTAL_LOGIN"])]
        lab.spawn(net, args, "listeners", ready_line="ready")
        if o["proxy_server"]:
            conf = lab.write("tinyproxy.conf",
                             "Port %s\nListen %s\nTimeout 5\nMaxClients 20\nLogLevel Info\n"
                             "DisableViaHeader Yes\n%s" % (a["PROXY_PORT"], a["PROXY_IP"],
                                                          "BasicAuth %s %s\n" % (a["PROXY_USER"],
                                                                                 a["PROXY_PASSWORD"])
                                                          if o["proxy_auth"] else "")
                             + ("Upstream http %s:%s\n" % (a["PROXY_IP"], a["DEAD_PROXY_PORT"])
                                if o["proxy_upstream"] == "dead" else ""))
            lab.spawn(net, ["tinyproxy", "-d", "-c", conf], "tinyproxy")
            lab.wait_listening(net, "tcp", a["PROXY_IP"], int(a["PROXY_PORT"]), "tinyproxy")
        if o["speedd"]:
            speedd = self.paths.get("speedd")
            if not speedd or not os.access(speedd, os.X_OK):
                raise LabError("pelliton-speedd is not built")
            # The stream a client plans for: the estimate counts its settled part.
            cap = o["speedd_per_client"]
            lab.spawn(net, [speedd, "--listen", a["SPEED_IP"] + ":80", "--public-host",
                            a["SPEED_HOST"], "--duration", "4"]
                      + (["--max-connections-per-client", str(cap)] if cap else []), "speedd")
            lab.wait_listening(net, "tcp", a["SPEED_IP"], 80, "speedd")

    def _dns_servers_apart(self, net):
        """The addresses of a second name server and of a rewriting server's page; a first
        name server that takes every query and answers none (nftables drops them)."""
        lab, o, a = self.lab, self.opts, ADDRESSES
        if o["dns_server"] == "rewrite":
            lab.addr(net, "eth0", a["AD_IP"] + "/24")
        if o["dns_first"] != "silent":
            return
        lab.addr(net, "eth0", a["DNS2_IP"] + "/24")
        lab.nft(net, "table inet labdns {\n  chain input {\n"
                     "    type filter hook input priority 0; policy accept;\n"
                     "    ip daddr %s udp dport 53 drop;\n    ip daddr %s tcp dport 53 drop;\n"
                     "  }\n}\n" % (a["DNS2_IP"], a["DNS2_IP"]))
        lab.spawn(net, ["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                        "--no-hosts", "--bind-interfaces", "--listen-address=" + a["DNS2_IP"],
                        "--port=53", "--user=root", "--local=/lab/", "--log-queries",
                        "--log-facility=-"], "dns2")
        lab.wait_listening(net, "udp", a["DNS2_IP"], 53, "dns2")

    def _nginx(self, net, address):
        """Debian's nginx as the target's web server, serving an index.html."""
        lab = self.lab
        root = lab.path("www")
        os.makedirs(root)
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write("<html><body>www.target.lab</body></html>\n")
        temp = lab.path("nginx-temp")
        os.makedirs(temp)
        conf = lab.write("nginx.conf", NGINX_CONF % {"dir": lab.dir, "temp": temp, "root": root,
                                                      "address": address})
        lab.spawn(net, ["nginx", "-c", conf], "nginx")
        lab.wait_listening(net, "tcp", address, 80, "nginx")

    def _nginx_status(self, net, address, status):
        """Debian's nginx as the target's web server, answering every request with status."""
        lab = self.lab
        temp = lab.path("nginx-temp")
        os.makedirs(temp)
        conf = lab.write("nginx.conf", NGINX_STATUS_CONF % {"dir": lab.dir, "temp": temp,
                                                             "address": address,
                                                             "status": status})
        lab.spawn(net, ["nginx", "-c", conf], "nginx")
        lab.wait_listening(net, "tcp", address, 80, "nginx")

    def _dhcp_server(self, router):
        lab, a = self.lab, ADDRESSES
        args = ["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=0",
                "--interface=lan0", "--bind-interfaces", "--dhcp-authoritative",
                "--dhcp-range=10.250.1.100,10.250.1.199,255.255.255.0,1h",
                "--dhcp-host=%s,%s" % (a["CLIENT_MAC"], a["CLIENT_IP"]),
                "--dhcp-option=6,%s" % a["DNS_IP"],
                "--dhcp-leasefile=" + lab.path("router-dhcp.leases"),
                "--user=root", "--log-dhcp", "--log-facility=-"]
        args.append("--dhcp-option=3,%s" % a["GATEWAY"] if self.opts["default_route"]
                    else "--dhcp-option=3")
        if self.opts["captive_api"]:
            args.append("--dhcp-option=114,%s" % a["PORTAL_API"])
        lab.spawn(router, args, "dhcp-server")
        lab.wait_listening(router, "udp", "0.0.0.0", 67, "dhcp-server")

    def _dhcp_client(self, ifname, expect_lease):
        """Runs dhclient on the link: a real lease into a lease file of this run's own."""
        lab = self.lab
        marker = lab.path(ifname + ".state")
        script = lab.write("dhclient-script-" + ifname, DHCLIENT_SCRIPT % {
            "resolv": os.path.join("/etc/netns", self.client, "resolv.conf"),
            "marker": marker,
            "link_local": ADDRESSES["LINK_LOCAL_IP"],
            "options": RESOLV_OPTIONS.strip(),
        }, mode=0o755)
        # Without an answer the client gives up after 2 s, runs the hook (link-local fallback)
        # and keeps retrying in the background, as dhclient does on a real machine.
        conf = lab.write("dhclient-%s.conf" % ifname, "timeout %d;\nretry 60;\ninitial-interval 1;\n"
                         % (20 if expect_lease else 2)
                         # Option 114, the captive-portal API (dhclient's name is older).
                         + ("also request default-url;\n" if self.opts["captive_api"] else ""))
        # The machine sees the run's lease folder at dhclient's usual place.
        lease_file = "/var/lib/dhcp/dhclient.%s.leases" % ifname
        proc = lab.spawn(None, self.client_args(
            ["dhclient", "-4", "-d", "-v", "-cf", conf, "-lf", lease_file, "-pf",
             lab.path(ifname + ".pid"), "-sf", script, ifname]), "dhclient-" + ifname)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(marker):
                break
            if proc.poll() is not None and not os.path.exists(marker):
                break
            time.sleep(0.05)
        state = open(marker).read().strip() if os.path.exists(marker) else "none"
        if state != ("bound" if expect_lease else "failed"):
            raise LabError("dhclient on %s ended in state %s: %s"
                           % (ifname, state, lab.tail("dhclient-" + ifname)))
        if expect_lease:
            self._lease_times(lab.path("dhcp", "dhclient.%s.leases" % ifname))

    def _lease_times(self, path):
        """LEASE_OBTAINED and LEASE_EXPIRES as ipconfig shows them, from dhclient's own file.
        dhclient writes the file just after its hook has run: wait for the whole lease."""
        deadline = time.monotonic() + 5
        while True:
            with open(path) as f:
                text = f.read()
            if "}" in text or time.monotonic() >= deadline:
                break
            time.sleep(0.05)
        expires = lease_time = None
        for line in text.splitlines():
            words = line.strip().rstrip(";").split()
            if words[:1] == ["expire"] and len(words) == 4:
                expires = calendar.timegm(time.strptime(words[2] + " " + words[3],
                                                        "%Y/%m/%d %H:%M:%S"))
            elif words[:2] == ["option", "dhcp-lease-time"]:
                lease_time = int(words[2])
        if expires is None or lease_time is None:
            raise LabError("no lease in %s" % path)
        self.vars["LEASE_EXPIRES"] = _long_time(expires)
        self.vars["LEASE_OBTAINED"] = _long_time(expires - lease_time)


def _first_nameserver(o):
    """The silent first name server's line, when the world has one."""
    return "nameserver %s\n" % ADDRESSES["DNS2_IP"] if o["dns_first"] == "silent" else ""


def _long_time(seconds):
    """Local time in the style of the platform's ipconfig: "Tuesday, December 22, 2026 01:32:00 AM"."""
    tm = time.localtime(seconds)
    return time.strftime("%A, %B ", tm) + str(tm.tm_mday) + time.strftime(", %Y %I:%M:%S %p", tm)


def _table(input_rules=(), forward_rules=(), prerouting_rules=()):
    """An nftables ruleset of one table with the chains that have rules."""
    lines = ["table inet lab {"]
    for chain, hook, rules in (("input", "input", input_rules),
                               ("forward", "forward", forward_rules),
                               ("pre", "prerouting", prerouting_rules)):
        if rules:
            lines.append("  chain %s {" % chain)
            lines.append("    type filter hook %s priority 0; policy accept;" % hook)
            lines += ["    " + r + ";" for r in rules]
            lines.append("  }")
    lines.append("}")
    return "\n".join(lines) + "\n"


# One foreground nginx process, everything it writes inside the run's folder.
NGINX_CONF = """daemon off;
master_process off;
worker_processes 1;
pid %(dir)s/nginx.pid;
error_log %(dir)s/nginx-error.log;
events { worker_connections 64; }
http {
  access_log %(dir)s/nginx-access.log;
  client_body_temp_path %(temp)s/body;
  proxy_temp_path %(temp)s/proxy;
  fastcgi_temp_path %(temp)s/fastcgi;
  uwsgi_temp_path %(temp)s/uwsgi;
  scgi_temp_path %(temp)s/scgi;
  server {
    listen %(address)s:80;
    root %(root)s;
  }
}
"""


# nginx whose site fails: every request gets the status, as from a broken application.
NGINX_STATUS_CONF = NGINX_CONF.replace("    root %(root)s;\n",
                                       "    location / { return %(status)d; }\n")


# dhclient's hook for the lab: configures the link as Debian's dhclient-script does, writes the
# name servers into the namespace's own resolv.conf (never the machine's), and on failure falls
# back to a link-local address as the avahi-autoipd hook does.
DHCLIENT_SCRIPT = """#!/bin/sh
case "$reason" in
PREINIT)
  ip link set dev "$interface" up
  ;;
BOUND|RENEW|REBIND|REBOOT)
  ip -4 addr replace "$new_ip_address/$new_subnet_mask" broadcast "$new_broadcast_address" \\
    dev "$interface" valid_lft "$new_dhcp_lease_time" preferred_lft "$new_dhcp_lease_time"
  for r in $new_routers; do ip -4 route replace default via "$r" dev "$interface"; break; done
  {
    for s in $new_domain_name_servers; do echo "nameserver $s"; done
    echo "%(options)s"
  } > "%(resolv)s"
  echo bound > "%(marker)s"
  ;;
FAIL|TIMEOUT)
  ip -4 addr add %(link_local)s/16 brd 169.254.255.255 scope link dev "$interface"
  echo failed > "%(marker)s"
  ;;
esac
exit 0
"""
