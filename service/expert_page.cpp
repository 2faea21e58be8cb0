#include "expert_page.h"

namespace pelliton::speedd {
namespace {

// Each section quotes a verdict as the report shows it ("..." stands for the web site's name)
// and then says what it means and what to try, most likely fix first.
constexpr std::string_view kPage = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Pelliton: what the findings mean and what to do</title>
<style>
body{font-family:sans-serif;margin:0;background:#f4f6f8;color:#1d2630;line-height:1.5}
main{max-width:46em;margin:2em auto;padding:1.5em 2em;background:#fff;border-radius:8px;box-shadow:0 1px 4px rgba(0,0,0,.15)}
h1{font-size:1.6em}
h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #d8dde3}
h3{font-size:1em;margin:1.6em 0 .3em}
q,.found{font-family:monospace;background:#eef1f4;padding:.1em .3em;border-radius:3px}
.found{display:block;padding:.4em .6em;quotes:none}
li{margin:.2em 0}
</style>
</head>
<body>
<main>
<h1>What Pelliton found, and what to do about it</h1>
<p>When you press <b>TroubleShoot</b>, Pelliton checks your connection step by step, from
your own computer out to the web site you typed. It stops at the first step that fails and
writes a line that begins with <q>Found:</q>. Look for that line in the report and find it
below. Where the report shows a web site's name, this page shows "...".</p>
<p>Most problems are fixed by one of three things: plugging the cable in or joining the Wi-Fi
again, restarting the router (switch it off, wait 30 seconds, switch it on, wait two or three
minutes), or restarting the computer. Try them in that order if you are in a hurry.</p>

<h2 id="typed">The name you typed</h2>

<h3 id="not-a-host-name">Found: "..." is not a host name.</h3>
<p>The text Pelliton was given holds a line break, a tab or another invisible control
character, and no web site's name has one. It often comes along when a name is copied out of
a mail, a document or a terminal together with the end of its line. Pelliton checked nothing
with it; the report shows each such character as \xNN (a line break as \x0D\x0A, a tab as
\x09).</p>
<ul>
<li>Delete the text in the host box and type the name again: just the name, for example
<i>www.example.com</i>, without "http://" and without anything after it.</li>
<li>If you paste the name, copy only the name itself, not the rest of its line.</li>
</ul>

<h2 id="computer">Problems on this computer</h2>

<h3 id="adapters-info">Found: Error in getting adapters info</h3>
<p>Pelliton could not read the list of network devices from the system. This usually
means the computer has more network devices than Pelliton can look at (more than five,
often virtual ones made by VPN, container or virtual-machine software), or the system
refused to answer.</p>
<ul>
<li>Close VPN, virtual-machine and container programs you are not using and try again.</li>
<li>Restart the computer and try again.</li>
</ul>

<h3 id="no-devices">Found: It appears no Network Devices are present or enabled. Please enabled the device in the Control Panel-&gt;Network Connections.</h3>
<p>The computer has no network device that is switched on: no working network cable port and
no Wi-Fi.</p>
<ul>
<li>Open your desktop's network settings (on most desktops: <i>Settings, Network</i> or
<i>Wi-Fi</i>) and switch the wired connection or Wi-Fi on.</li>
<li>Check that airplane mode is off, and that a laptop's Wi-Fi switch or key is not set to off.</li>
<li>If you use a USB network adapter, unplug it and plug it in again.</li>
<li>If nothing shows up, the device may need a driver: ask your local IT support.</li>
</ul>

<h3 id="not-connected">Found: None of the network interfaces are connected.</h3>
<p>Your network devices are switched on, but none of them has a connection with an address:
the cable is out, or the computer has not joined a Wi-Fi network.</p>
<ul>
<li>Wired: check that the cable clicks into the computer and into the router, and that the
little lights next to the port are on. Try another cable or another port on the router.</li>
<li>Wi-Fi: open the network menu (usually top right or bottom right of the screen) and pick
your network again; check the password.</li>
<li>Restart the router and wait two or three minutes before you try again.</li>
</ul>

<h3 id="stack">Found: PC networking stack is not responding.</h3>
<p>The computer could not even talk to itself over the network (the test address
127.0.0.1). That is a problem inside the computer's system, not with your connection.</p>
<ul>
<li>Restart the computer and try again.</li>
<li>If it keeps happening, a firewall or security program may be blocking everything, or
the system is damaged: call your local IT support.</li>
</ul>

<h3 id="no-gateway">Found: Default Gateway is not configured.</h3>
<p>The computer does not know its way out of your local network: it has no
<i>default gateway</i>, which is normally your router. Without it, nothing on the Internet
can be reached.</p>
<ul>
<li>Most homes get this setting automatically from the router. Disconnect and reconnect
(or restart the computer), and restart the router.</li>
<li>If you typed your network settings by hand (a "manual" or "static" address), open the
network settings, choose the connection's IPv4 settings and enter the router's address
as the gateway, or switch to "Automatic (DHCP)".</li>
<li>Pelliton still checks the web site's mail services after this finding; you can ignore
those lines until the gateway works.</li>
</ul>

<h3 id="no-dns">Found: DNS Servers are not configured.</h3>
<p>The computer has no DNS server: nothing that turns names such as www.example.com into the
numeric addresses that the network uses. Web sites then cannot be found by name.</p>
<ul>
<li>Disconnect and reconnect, or restart the computer and the router: the router normally
hands out DNS servers automatically.</li>
<li>If you set your network up by hand, enter a DNS server in the connection's IPv4
settings (your router's address usually works), or switch DNS back to automatic.</li>
</ul>

<h3 id="tool-missing">Found: the console tool ping was not found in ...</h3>
<p>Pelliton tests the network with console tools of its own (ping, ipconfig, route and arp),
installed together with it. One of them is not in the folder Pelliton looks in, so that part
of the network was not tested at all: the finding says nothing about your connection.</p>
<ul>
<li>Reinstall Pelliton with your system's package manager, or install it again from its
package.</li>
<li>If the tools are in another folder, set <i>ToolDir</i> in the settings file, or the
environment variable <i>PELLITON_TOOL_DIR</i>, to that folder.</li>
<li>The report names the tool and the folder. Check that the folder exists and that the tool
in it may be run.</li>
</ul>

<h2 id="router">Problems between this computer and the Internet</h2>

<h3 id="gateway-down">Found: Default gateway is not responding.</h3>
<p>Your computer knows where the router is, but the router does not answer.</p>
<ul>
<li>Restart the router (and the DSL or cable modem, if it is a separate box): switch it off,
wait 30 seconds, switch it on, and wait a few minutes until its lights settle.</li>
<li>Check the cable between computer and router, or move closer to the Wi-Fi router.</li>
<li>If you still experience the problem, call your local IT support.</li>
</ul>
<p>Some routers are set not to answer pings. Before this verdict Pelliton also tried a connection
through the router to a host beyond it (the second hop, on port 443 unless set otherwise), and
nothing came back either; a router that passes such a connection on is reported as up and
running.</p>

<h3 id="dhcp-no-answer">Found: No DHCP server answered on ..., so this computer uses an address it gave itself (...).</h3>
<p>The computer is set to get its address automatically, but no DHCP server (normally the
router) answered its requests. It then gives itself an address of 169.254.x.x, which works
only between computers on the same link: nothing beyond it, the Internet included, can be
reached that way.</p>
<ul>
<li>Check the cable, or that the computer is connected to the right Wi-Fi network.</li>
<li>Check that the router is on; restart it if you can (switch it off, wait 30 seconds, switch
it on, wait a few minutes).</li>
<li>If the router's DHCP server was switched off in its settings, switch it on again, or give
this computer fixed address settings of the network.</li>
<li>Then renew the lease: disconnect and connect again, or restart the computer.</li>
</ul>

<h3 id="settings-misfit">Found: The address settings of ... do not fit the network it is connected to.</h3>
<p>The computer's address and gateway belong to another network than the one its link
carries: most often settings typed in by hand for another place (the office, an older router)
and carried along. Pelliton says so when the gateway lies outside the address's own network,
or when no other device on the link uses the address's network while devices of another
network are seen there. The router is not at fault.</p>
<ul>
<li>Set the adapter to get its address automatically (DHCP), which most home and office
networks expect.</li>
<li>If this network needs fixed settings, ask its admin for the address, mask and gateway and
enter those.</li>
</ul>

<h3 id="gateway-absent">Found: No device answers at the gateway's address ... on this link.</h3>
<p>The computer asked on its link for the device that holds the gateway's address, and no
device answered: the gateway is not there. That is not a router that ignores pings (a router
that answers on the link is tested further and reported as up or down); here nothing on the
link holds the address at all.</p>
<ul>
<li>Check the cable, or that the computer is connected to the right Wi-Fi network.</li>
<li>Check that the router is on and its lights are normal.</li>
<li>If the gateway address was typed in by hand, compare it with the router's address (on the
router's label or in its manual), or set the adapter to get its settings automatically.</li>
</ul>

<h3 id="address-conflict">Found: Another device on this network uses the address ... of this computer.</h3>
<p>Pelliton asked the link, in the way RFC 5227 describes, whether another device holds this
computer's address, and one answered: the report names its hardware (MAC) address. Two
devices with one address take each other's traffic, so the router's answers may go to the
other device. The probe needs the <i>arpprobe</i> tool's raw-socket right; without it Pelliton
does not check this.</p>
<ul>
<li>Find the device with that hardware address (the router's list of connected devices shows
it) and give it, or this computer, another address.</li>
<li>Better: set both to get their addresses automatically (DHCP), so that the router hands
out a different one to each.</li>
<li>Then disconnect and connect again, or restart the router, so that it forgets the old
pairing.</li>
</ul>

<h3 id="second-hop">Found: Your local connection to the Internet is not working.</h3>
<p>Your router answers, but nothing behind it does: the line from your home or office to
your Internet service provider is down.</p>
<ul>
<li>Restart the DSL or cable modem (or the router, if it is one box), wait a few minutes and
try again.</li>
<li>Look at the modem's lights: a red or blinking "Internet", "DSL" or "Online" light means
the line is down.</li>
<li>If it stays down, call your Internet service provider; they can test the line from
their side. Tell them what Pelliton found.</li>
</ul>
<p>Some providers' routers do not answer pings. Before this verdict Pelliton also tried a
connection to the second hop's address, and it was not taken; a line that carries such a
connection is reported as up and running.</p>

<h3 id="dns-exception">Found: SocketException caught in DNS query!</h3>
<p>The DNS server answered a name lookup with an address that cannot be right. The DNS server
you use may be broken or a program on your computer may be interfering.</p>
<ul>
<li>Restart the router and the computer.</li>
<li>If you set a DNS server by hand, try your router's address or your provider's DNS
server instead.</li>
<li>Security or "web protection" programs sometimes intercept name lookups; try with them
switched off for a moment.</li>
</ul>

<h3 id="no-name">Found: DNS name of ... does not exist!</h3>
<p>The name you typed could not be found. Most often it is a typing mistake, or the web
site's name has changed or expired. The Internet connection itself works, since Pelliton
found other names.</p>
<ul>
<li>Check the spelling: type just the name, for example <i>www.example.com</i>, without
"http://" and without anything after it.</li>
<li>Try the name with and without "www.".</li>
<li>If the report says <q>DNS name of proxy ... does not exist!</q>, the problem is the name
of your proxy server in your proxy settings: see the proxy section below.</li>
</ul>

<h3 id="sign-in-required">Found: This network requires you to sign in before it lets you reach the Internet.</h3>
<p>The network you are on (often a hotel's, a caf&eacute;'s, an airport's or a guest network)
answers every web request with its own sign-in page until you have signed in or accepted its
terms, so nothing else on the Internet can be reached yet. Pelliton asked an address that
always answers in a known way, and the network's sign-in page answered instead; the report
names that page.</p>
<ul>
<li>Open the page the report names (or any web site starting with "http://") in your web
browser; the sign-in page appears. Sign in, or accept the terms, and try again.</li>
<li>If the page asks for a room number, a voucher or a password, the reception or the
network's owner gives it to you.</li>
<li>A sign-in usually lasts for some hours or days; when it runs out, the network asks
again.</li>
</ul>

<h3 id="dns-not-answering">Found: The DNS server ... is not answering.</h3>
<p>Your connection to the Internet works, but the DNS server your computer asks for the
addresses of names (the report names it) gave no answer for the name: it did not answer in
time, refused the question, or reported a failure of its own. This says nothing about the
name itself, which may well exist. Until the DNS server answers, web sites cannot be reached
by name.</p>
<ul>
<li>Restart the router: most home networks use the router as their DNS server, and a restart
often brings it back.</li>
<li>Set another DNS server in the network settings (your provider's, or a public one), or ask
your IT support which one to use.</li>
<li>If the report names a DNS server you do not know, your network settings may hold an old
one: check them, or let the network hand out its own (DHCP).</li>
<li>If it stays so, call your Internet service provider and tell them what Pelliton found.</li>
</ul>

<h3 id="gateway-loss">Found: The link between this computer and your router loses ... of its packets.</h3>
<p>Beside its other probes Pelliton sent a hundred echo requests to your router and a hundred to
a site on the Internet, a few milliseconds apart. Many of those to the router got no answer, and
as many or more of those beyond it: what is lost is lost between this computer and the router.
Web pages still load, but slowly and with failures, and calls and videos break up.</p>
<ul>
<li>On Wi-Fi: move closer to the router, away from walls, metal and microwave ovens, or try
another Wi-Fi channel or band in the router's settings.</li>
<li>On a cable: plug both ends in firmly, or try another cable or another port on the
router.</li>
<li>If it stays so, restart the router.</li>
</ul>

<h3 id="line-loss">Found: The line beyond your router loses ... of its packets.</h3>
<p>Of a hundred echo requests Pelliton sent to a site on the Internet, beside its other
probes, many got no answer, while your router answered nearly all of its own. The loss is on the
line beyond the router: your provider's line or the modem. Lost packets make pages load slowly
or fail and name lookups time out, so Pelliton tried each failed lookup and request once more
before naming the loss.</p>
<ul>
<li>Restart the DSL/cable modem and the router, wait a few minutes and try again.</li>
<li>Look at the modem's lights and at its cable to the wall.</li>
<li>If it stays so, call your Internet service provider: they can test the line from their
side. Tell them what share of packets Pelliton found lost.</li>
</ul>
<p>A router or site that answers no echo request at all (some ignore pings) is no loss:
Pelliton then says nothing of the line.</p>

<h3 id="slow-line">Found: The line is slow: a round trip to ... takes ... ms.</h3>
<p>The quickest of a hundred echo requests to a site on the Internet took the time the report
names to come back. An idle line answers in well under 300 ms; at this delay every web page
waits that long for each of its exchanges, and calls lag.</p>
<ul>
<li>On a satellite or mobile link this may be how the line is.</li>
<li>Otherwise close programs that fill the line (downloads, backups, video), restart the
DSL/cable modem, and if it stays so, call your Internet service provider.</li>
<h3 id="dns-server-silent">Found: No answer from the DNS server ..., though another DNS server answers.</h3>
<p>Your computer has more than one DNS server, and one of them (the report names it) gives no
answer at all, while another one does. Pelliton asked each of them on its own. Every lookup
that asks the silent one first waits for it before it asks the next one; the report says how
long. Web sites still open, but slowly, and programs with short time limits give up.</p>
<ul>
<li>Remove the silent server from the network settings, or from the router's DHCP settings
when the router hands it out.</li>
<li>If it belongs to a device of your own (a second router, a home server), restart that
device.</li>
<li>If your provider hands it out, call them and tell them what Pelliton found.</li>
</ul>

<h3 id="dns-rewrites-missing">Found: The DNS server ... answers for names that do not exist.</h3>
<p>Pelliton asked each DNS server for a made-up name that cannot exist. A DNS server should
answer that there is no such name; this one gave an address instead. Some providers do this
to show a page of their own (often advertising) for every mistyped address, which also
misleads programs that check whether a name exists.</p>
<ul>
<li>Many providers let you switch this off in your account settings (it is called DNS error
redirection, search assistance or similar).</li>
<li>Or set another DNS server in the network settings.</li>
</ul>

<h3 id="dns-name-rewritten">Found: DNS name of ... does not exist; the DNS server ... answers for missing names.</h3>
<p>The name you typed has the same address that the DNS server gives for a made-up name that
cannot exist: the page that answered is the DNS server's own page for missing names, not the
web site. Most often the name is mistyped.</p>
<ul>
<li>Check the spelling and try again.</li>
<li>To see missing names as errors, switch the provider's redirection off in your account
settings, or set another DNS server in the network settings.</li>
</ul>

<h2 id="site">Problems with the web site</h2>

<h3 id="site-responding">Found: The website http://... is responding.</h3>
<p>Good news: the web site answered Pelliton directly. Your connection works; if the page
does not show in your browser, the problem is the web site's program or your browser.</p>
<ul>
<li>Reload the page (the refresh button, or F5).</li>
<li>Clear your browser's cache and cookies for that site, or try another browser.</li>
<li>If it keeps failing, contact the web site's administrator.</li>
</ul>

<h3 id="server-error">Found: The web server of http://... has a problem: it answered ...</h3>
<p>The web site's own server answered Pelliton directly, so this computer and the network
work, but it answered with an error (a status of 500 or more, named in the report) to the
page asked for and again to the site's home page. The fault is on the web site's side: its
program failed, it is overloaded, or it is being serviced.</p>
<ul>
<li>Wait a few minutes and reload the page.</li>
<li>If the error stays, tell the web site's administrator; nothing on your side needs
changing.</li>
</ul>

<h3 id="proxy-not-answering">Found: The proxy ... set in ... does not answer.</h3>
<p>The web site answers when asked directly, but the proxy server your settings name (the
report says which setting: an environment variable such as <i>http_proxy</i>, or the
desktop's network proxy settings) did not answer within a second. Every browser and program
that follows this setting fails to load web pages, while the network itself works. A setting
left over from another network (an office, a VPN, a tool that was removed) does this.</p>
<ul>
<li>If this network needs no proxy, remove the setting: unset the variable in your shell's
start-up files, or set the desktop's network proxy to none (GNOME: Settings, Network, Network
Proxy; KDE: System Settings, Network, Proxy).</li>
<li>If it does need one, check the proxy's name and port, or ask your IT support whether the
proxy is down.</li>
</ul>

<h3 id="proxy-not-forwarding">Found: The proxy ... set in ... does not pass requests on: it answered ...</h3>
<p>The web site answers when asked directly, but the proxy server your settings name answered
with an error of its own (named in the report) instead of passing the request on: it cannot
reach the Internet itself, its own upstream proxy is gone, or it refuses the site. Every
browser and program that follows this setting fails to load the site.</p>
<ul>
<li>If this network needs no proxy, remove the setting (see above).</li>
<li>Otherwise tell the proxy's administrator what it answered.</li>
</ul>

<h3 id="site-control-ok">Found: The website http://... is not responding.  The Web application may have experienced some difficulties</h3>
<p>Other web sites work (Pelliton reached a well-known site as a check), but the one you
typed did not answer. The problem is most likely on the web site's side.</p>
<ul>
<li>Wait a few minutes and reload the page.</li>
<li>Check the site's name once more.</li>
<li>Contact the web site's administrator if the problem persists.</li>
</ul>

<h3 id="network-problems">Found: The website ... is not responding. The network may be experience problems.</h3>
<p>Neither the web site you typed nor a well-known web site answered, although the router
and name lookups work. Something between you and the Internet is blocking web traffic, or
your provider has trouble.</p>
<ul>
<li>Restart the router and try again after a few minutes.</li>
<li>A firewall or security program may be blocking web traffic; check its settings.</li>
<li>Some networks (hotels, trains, offices) need you to sign in first: open any web page in
your browser and look for a sign-in page.</li>
<li>If nothing helps, call your Internet service provider.</li>
</ul>

<h3 id="site-responding-https">Found: The website https://... is responding.</h3>
<p>The web site answered Pelliton over HTTPS, and its certificate is in order: the secure
connection works. If the page does not show in your browser, the problem is the web site's
program or your browser.</p>
<ul>
<li>Reload the page (the refresh button, or F5).</li>
<li>If it keeps failing, contact the web site's administrator.</li>
</ul>

<h3 id="tls-handshake-failed">Found: The secure connection (HTTPS) to ... could not be set up.</h3>
<p>The web server took the connection, but the two sides could not agree on a secure
connection (the TLS handshake failed). The server may not speak HTTPS on that port at all, or
it offers only old protocol versions or ciphers that this computer no longer accepts.</p>
<ul>
<li>Try the address with <i>http://</i> instead of <i>https://</i>.</li>
<li>If the site used to work, contact its administrator: its HTTPS set-up has changed.</li>
</ul>

<h3 id="tls-name-mismatch">Found: The certificate of ... is made out to another name.</h3>
<p>The server answered with a certificate for some other name than the one you typed. Browsers
then warn before they show anything, because anyone could have answered.</p>
<ul>
<li>Check the name you typed, with and without <i>www.</i>.</li>
<li>If it is right, the site's administrator must install the certificate for that name.</li>
</ul>

<h3 id="tls-unknown-issuer">Found: The certificate of ... comes from an issuer this computer does not trust.</h3>
<p>The certificate was not issued by any authority that this computer's certificate store
trusts. Either the site made its own certificate, or something between you and the site
answers in its place with a certificate of its own: a company proxy that inspects
encrypted traffic, security software on this computer, or a hotel's or caf&eacute;'s network
that wants you to sign in first.</p>
<ul>
<li>On a public network, open any <i>http://</i> web site in your browser: its sign-in page
appears. Sign in and try again.</li>
<li>At work, ask your IT support whether HTTPS traffic is inspected; their certificate then
belongs in this computer's store.</li>
<li>Otherwise contact the web site's administrator.</li>
</ul>

<h3 id="tls-expired">Found: The certificate of ... has expired.</h3>
<p>The certificate's end date has passed by this computer's clock, and the clock agrees
closely enough with a well-known web site's that it is not to blame.</p>
<ul>
<li>The site's administrator must renew the certificate; until then browsers warn.</li>
<li>If this computer's date is wrong after all, set it right and try again.</li>
</ul>

<h3 id="tls-not-yet-valid">Found: The certificate of ... is not valid yet.</h3>
<p>The certificate's start date is still to come by this computer's clock.</p>
<ul>
<li>If this computer's date is wrong, set it right and try again.</li>
<li>Otherwise the site's administrator installed a certificate too early: contact them.</li>
</ul>

<h3 id="clock-off">Found: This computer's clock is off by about ...</h3>
<p>A web site's certificate looked expired or not yet valid, and a well-known web site's own
clock (the date it sends with every answer) is far from this computer's: the certificate is
fine, the date on this computer is wrong. With a wrong date, most secure web sites fail in
the same way.</p>
<ul>
<li>Set the date, the time and the time zone in the system settings, or turn on setting them
automatically from the network.</li>
<li>If the clock is wrong again after every start, the computer's clock battery may be
empty.</li>
</ul>

<h3 id="large-packets-vanish">Found: On the way to ..., packets larger than about ... bytes vanish.</h3>
<p>The web site took the connection and small answers came through, but a larger answer
stalled after its first part. Pelliton then sent test packets of several sizes that may not be
split: the small ones came back, the larger ones vanished, and nothing on the way said they
were too big. Such a path (a PPPoE line, a VPN or another tunnel) needs packets no larger than
the size the report names; without the notice, servers keep sending larger ones, so small
pages load and large ones hang in every browser.</p>
<ul>
<li>In your router's settings for its Internet connection, set the MTU to the size the
report names or a little lower (PPPoE lines often need 1492).</li>
<li>If you use a VPN, try without it, or lower the MTU in the VPN's settings.</li>
<li>If that does not help, tell your Internet service provider: its line should clamp the
TCP segment size (MSS) or send the "fragmentation needed" notices.</li>
</ul>

<h3 id="smtp">Found: SMTP server is up and running. / Found: SMTP server is down.</h3>
<p>After the web checks, Pelliton tries the mail-sending service (SMTP) at the name you
typed. This is extra information for people who run mail there: most web sites have no
mail service, and many providers block this check, so <q>down</q> is normal and no reason to
worry.</p>

<h3 id="pop">Found: POP server is up and running. / Found: POP server is down.</h3>
<p>The same for the mail-collecting service (POP). Again, <q>down</q> is normal for most
web sites.</p>

<h3 id="telnet">Found: Telnet server is up and running. / Found: Telnet server is down.</h3>
<p>Last, Pelliton tries Telnet, an old service for logging in to a computer from afar. Almost
no web site offers it today, so <q>down</q> is what you should see. <q>Up and running</q>
only matters to the people who look after that computer: Telnet sends passwords unprotected,
so tell them if they did not know.</p>

<h2 id="proxy">Problems with a proxy server</h2>
<p>A proxy server is a computer that fetches web pages on your behalf; companies and schools
often use one. Your proxy settings are in your desktop's network settings (on GNOME:
<i>Settings, Network, Network Proxy</i>; on KDE: <i>System Settings, Network, Proxy</i>) or in
the <i>http_proxy</i> environment variable. At home you normally use no proxy.</p>

<h3 id="proxy-unreadable">Found: Error retrieving the proxy info!</h3>
<p>A proxy is switched on in your settings, but its address could not be read.</p>
<ul>
<li>Open the proxy settings and enter the proxy's address and port again, or switch the
proxy off if you do not need one.</li>
<li>At work or school, ask your IT support for the right proxy settings.</li>
</ul>

<h3 id="proxy-invalid">Found: HTTP Proxy configuration is invalid.</h3>
<p>A proxy is switched on, but its address is incomplete: the port number is missing, is 0,
or is not a number.</p>
<ul>
<li>Enter the proxy as a name and a port, for example <i>proxy.example.com</i> and
<i>8080</i>.</li>
<li>If you do not need a proxy, switch it off (set the proxy to "None" or "Disabled").</li>
</ul>

<h3 id="via-proxy-ok">Found: The website http://... is responding through proxy.</h3>
<p>The web site answered through your proxy server, so both work. If the page still does not
show, it is a passing problem of the web site or your browser.</p>
<ul>
<li>Reload the page; clear the browser's cache; try another browser.</li>
<li>Contact the web site's administrator if the problem persists.</li>
</ul>

<h3 id="via-proxy-bad">Found: The website http://... is not responding correctly through proxy.</h3>
<p>The proxy answered, but with an error instead of the page: the proxy refused the request
(for example because the site is blocked, or you need to sign in to the proxy) or the web
site had an error.</p>
<ul>
<li>Open the site in your browser and read the proxy's error page; it often says why.</li>
<li>Ask the proxy's administrator (your IT support) whether the site is allowed, or contact
the web site's administrator.</li>
</ul>

<h3 id="proxy-auth-required">Found: The proxy at ... requires authentication.</h3>
<p>Your proxy server works, but it lets only known users through, and your proxy settings
hold no user name and password for it. The report names the proxy (its host and port).</p>
<ul>
<li>Ask your IT support for the user name and password to use with the proxy.</li>
<li>Enter them in the proxy settings of your desktop (GNOME: Settings, Network, Network
Proxy) or in the proxy address, as <i>http://user:password@host:port/</i> (a character such as
"@" or ":" in them is written as %40 or %3A).</li>
</ul>

<h3 id="proxy-auth-refused">Found: The proxy at ... refused the user name and password configured.</h3>
<p>Your proxy server lets only known users through, and it did not accept the user name and
password in your proxy settings: one of them is mistyped, the password has changed or
expired, or the account may not use the proxy. Pelliton never shows the password.</p>
<ul>
<li>Check the user name and password in the proxy settings, and type them again.</li>
<li>If you changed your password recently, enter the new one there too.</li>
<li>If they are right, ask your IT support whether your account may use the proxy.</li>
</ul>

<h3 id="proxy-broken">Found: The  proxy is not working correctly.</h3>
<p>Your proxy server did not pass on a request even to a well-known web site.</p>
<ul>
<li>Check the proxy's name and port in your settings.</li>
<li>If you do not need a proxy (for example at home), switch it off.</li>
<li>Otherwise the proxy is down: contact its administrator or try again later.</li>
</ul>

<h3 id="via-proxy-control-ok">Found: The website ... is responding.  If you experience application problems on this web site</h3>
<p>Through your proxy, a well-known web site works. The web site you typed did not answer,
so its problem is most likely on the web site's side.</p>
<ul>
<li>Try again later, or contact the web site.</li>
</ul>

<h3 id="via-proxy-control-bad">Found: The website ... is not responding.  The proxy or the web server may be down.</h3>
<p>Through your proxy even a well-known web site gave an error. The proxy, or something behind
it, has trouble.</p>
<ul>
<li>Contact the proxy's administrator, or try again later.</li>
<li>If you do not need a proxy, switch it off and run the check again.</li>
</ul>

<h2 id="still">Still stuck?</h2>
<p>Write down the whole report (you can copy it from the Pelliton window), including the
<q>Found:</q> line, and give it to your IT support or your Internet service provider. It tells
them which step failed, which saves time on the phone.</p>
</main>
</body>
</html>
)HTML";

}  // namespace

std::string_view ExpertPage() {
  return kPage;
}

}  // namespace pelliton::speedd
