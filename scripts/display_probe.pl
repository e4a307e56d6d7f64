#!/usr/bin/perl
# Asks the display in DISPLAY (X11) or WAYLAND_DISPLAY whether it lets this user in, the way the
# window will connect to it, before anything is installed or built. Perl's core alone, which every
# Debian system has, so it runs on a machine where nothing else is yet.
#
# X11: opens the display's socket (the socket file, else the abstract one; TCP port 6000+N for a
# host:N display) and sends the connection setup with the display's MIT-MAGIC-COOKIE-1 from
# XAUTHORITY (default ~/.Xauthority), picked the way the X client library picks it, or with none.
# Wayland (only when DISPLAY is unset): connects to the compositor's socket.
#
# Prints nothing and exits 0 when the display accepts the connection. Otherwise prints one line,
# what went wrong, and exits 1 when nothing answers there, 2 when the server refuses this user,
# 3 when DISPLAY cannot be read.
use strict;
use warnings;
use Socket qw(AF_INET AF_UNIX SOCK_STREAM inet_aton pack_sockaddr_in pack_sockaddr_un);
use Sys::Hostname qw(hostname);

use constant {
  FAMILY_INTERNET => 0,
  FAMILY_LOCAL    => 256,
  FAMILY_WILD     => 65535,
  COOKIE_NAME     => 'MIT-MAGIC-COOKIE-1',
};

sub finish {
  my ($code, $line) = @_;
  print "$line\n" if defined $line;
  exit $code;
}

sub connect_unix {
  my ($path) = @_;
  socket(my $socket, AF_UNIX, SOCK_STREAM, 0) or return (undef, "$!");
  return ($socket, undef) if connect($socket, pack_sockaddr_un($path));
  return (undef, "$!");
}

# One counted string of the cookie file: a big-endian 16-bit length, then the bytes.
sub counted {
  my ($data, $at) = @_;
  return undef if $$at + 2 > length $data;
  my $length = unpack 'n', substr($data, $$at, 2);
  return undef if $$at + 2 + $length > length $data;
  my $value = substr($data, $$at + 2, $length);
  $$at += 2 + $length;
  return $value;
}

# The cookie for (family, address, display number): the first entry that names this address or any
# address, and this display or any display.
sub cookie_for {
  my ($family, $address, $number) = @_;
  my $file = $ENV{XAUTHORITY};
  $file = "$ENV{HOME}/.Xauthority" if (!defined $file || $file eq '') && defined $ENV{HOME};
  return ('', '') unless defined $file && open(my $in, '<:raw', $file);
  my $data = do { local $/; <$in> };
  close $in;
  my $at = 0;
  while ($at + 2 <= length $data) {
    my $entry_family = unpack 'n', substr($data, $at, 2);
    $at += 2;
    my @fields = map { counted($data, \$at) } 1 .. 4;
    last if grep { !defined } @fields;
    my ($entry_address, $entry_number, $name, $cookie) = @fields;
    next unless $entry_family == FAMILY_WILD ||
                ($entry_family == $family && $entry_address eq $address);
    next unless $entry_number eq '' || $entry_number eq $number;
    return ($name, $cookie) if $name eq COOKIE_NAME;
  }
  return ('', '');
}

sub pad4 { my ($bytes) = @_; return $bytes . ("\0" x ((4 - length($bytes) % 4) % 4)); }

sub read_exactly {
  my ($socket, $count) = @_;
  my $data = '';
  while (length $data < $count) {
    my $got = sysread($socket, $data, $count - length $data, length $data);
    return undef unless $got;
  }
  return $data;
}

my $display = $ENV{DISPLAY} // '';
if ($display eq '') {
  my $wayland = $ENV{WAYLAND_DISPLAY} // '';
  finish(3, 'neither DISPLAY nor WAYLAND_DISPLAY is set') if $wayland eq '';
  my $path = $wayland =~ m{^/} ? $wayland : ($ENV{XDG_RUNTIME_DIR} // '') . "/$wayland";
  my ($socket, $error) = connect_unix($path);
  finish(1, "no Wayland compositor answers at $path ($error)") unless $socket;
  finish(0);
}

# [protocol/][host]:number[.screen]
finish(3, "DISPLAY=$display is not of the form [host]:number[.screen]")
  unless $display =~ m{^(?:(\w+)/)?([^:/]*):(\d+)(?:\.\d+)?$};
my ($protocol, $host, $number) = ($1 // '', $2, $3);
my ($socket, $where, $family, $address);
if ($host eq '' || $host eq 'unix' || $protocol eq 'unix') {
  my $path = "/tmp/.X11-unix/X$number";
  my $error;
  ($socket, $error) = connect_unix($path);
  # The X client library also tries the abstract socket of that name (Linux only).
  ($socket) = connect_unix("\0$path") unless $socket;
  finish(1, "no X server answers at $path ($error)") unless $socket;
  ($where, $family, $address) = ($path, FAMILY_LOCAL, hostname());
} else {
  my $ip = inet_aton($host);
  finish(1, "the display's host $host has no address") unless $ip;
  my $port = 6000 + $number;
  socket($socket, AF_INET, SOCK_STREAM, 0) or finish(1, "no socket: $!");
  finish(1, "no X server answers at $host port $port ($!)")
    unless connect($socket, pack_sockaddr_in($port, $ip));
  $where = "$host port $port";
  # A loopback address stands for this machine, whose cookies are filed under its name.
  ($family, $address) = substr($ip, 0, 1) eq "\x7f" ? (FAMILY_LOCAL, hostname())
                                                    : (FAMILY_INTERNET, $ip);
}

my ($name, $cookie) = cookie_for($family, $address, $number);
# Little-endian throughout, as the first byte announces.
my $request = 'l' . "\0" . pack('v v v v', 11, 0, length $name, length $cookie) . "\0\0" .
           pad4($name) . pad4($cookie);
syswrite($socket, $request) or finish(1, "the X server at $where closed the connection ($!)");

my $head = read_exactly($socket, 8);
finish(1, "the X server at $where closed the connection without an answer") unless defined $head;
my ($status, $reason_length, $extra) = unpack('C C x4 v', $head);
finish(0) if $status == 1;
my $reason = read_exactly($socket, $extra * 4) // '';
$reason = substr($reason, 0, $reason_length) if $status == 0;
$reason =~ s/[\0\s]+$//;
$reason = 'no reason given' if $reason eq '';
finish(2, "the X server at $where refused the connection: $reason");
