// Browser-test fixtures of the review steps: a project whose cut the engine itself made.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { entorno, proyecto, ruvo } from "./banco.mjs";

// A project with an analysis and a cut made by the engine itself.
export function proyecto_con_corte(nombre, segundos) {
  const dir = proyecto(nombre, segundos);
  for (const c of ["analizar", "armar"]) execFileSync(ruvo(), [c, "--proyecto", dir], { stdio: "ignore", env: { ...process.env, XDG_DATA_HOME: path.join(entorno.tmp, "datos") } });
  return dir;
}

