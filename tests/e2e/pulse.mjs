// A private PulseAudio with null sinks for browser tests that record: the speakers, and a microphone fed
// from a second sink. Answers the environment for the program, or null where PulseAudio is missing.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "./harness.mjs";

export async function startPulse(dir) {
  if (spawnSync("pulseaudio", ["--version"]).status !== 0) return null;
  for (const sub of ["config", "runtime", "state"]) mkdirSync(join(dir, sub), { recursive: true });
  const socket = join(dir, "native");
  writeFileSync(
    join(dir, "daemon.pa"),
    [
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      "load-module module-null-sink sink_name=speakers format=s16le channels=2 rate=48000",
      "load-module module-null-sink sink_name=mic_feed format=s16le channels=1 rate=48000",
      "load-module module-remap-source source_name=virtual_mic master=mic_feed.monitor",
      "set-default-sink speakers",
      "set-default-source virtual_mic",
      "",
    ].join("\n"),
  );
  const env = {
    PULSE_SERVER: `unix:${socket}`,
    PULSE_RUNTIME_PATH: join(dir, "runtime"),
    PULSE_STATE_PATH: join(dir, "state"),
  };
  const daemonEnv = { ...process.env, ...env, XDG_CONFIG_HOME: join(dir, "config") };
  execFileSync("pulseaudio", ["--daemonize=yes", "-n", "-F", join(dir, "daemon.pa"), "--exit-idle-time=-1",
    "--disallow-exit", "--use-pid-file=yes", `--log-target=file:${join(dir, "daemon.log")}`], { env: daemonEnv });
  await waitFor(() => spawnSync("pactl", [`--server=unix:${socket}`, "info"]).status === 0, "pulseaudio answers");
  // Read now: the suite's home, and the pid file in it, are gone by the time the process exits.
  const pidFile = join(dir, "runtime", "pid");
  const pid = existsSync(pidFile) ? Number(readFileSync(pidFile, "utf8").trim()) : 0;
  return {
    env,
    stop() {
      if (pid > 0) {
        try {
          process.kill(pid);
        } catch {
          // Already gone.
        }
      }
    },
  };
}
