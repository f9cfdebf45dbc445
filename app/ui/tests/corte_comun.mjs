// Browser-test fixtures of the review steps: a project whose cut the engine itself made.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { entorno, fondo, proyecto, ruvo } from "./banco.mjs";

// A project with an analysis and a cut made by the engine itself.
export function proyecto_con_corte(nombre, segundos) {
  const dir = proyecto(nombre, segundos);
  for (const c of ["analizar", "armar"]) execFileSync(ruvo(), [c, "--proyecto", dir], { stdio: "ignore", env: { ...process.env, XDG_DATA_HOME: path.join(entorno.tmp, "datos") } });
  return dir;
}

// The same, made without holding the event loop, for tests that run side by side; `datos` is the
// application data folder the engine is told of.
export async function proyecto_con_corte_fondo(nombre, segundos, datos = path.join(entorno.tmp, "datos")) {
  const dir = await fondo.proyecto(nombre, segundos);
  for (const c of ["analizar", "armar"]) await fondo.motor([c, "--proyecto", dir], { env: { ...process.env, XDG_DATA_HOME: datos } });
  return dir;
}


// Opens the project from the sidebar (a project with a cut opens on the table) and goes to its
// cut-ready step with the frame's step key.
export async function abrir_revision(page, dir) {
  await page.click(`.proyecto[data-dir="${dir}"]`);
  await page.waitForSelector('[data-pantalla="mesa"], [data-pantalla="revision"]');
  await page.keyboard.press("Control+3");
  await page.waitForSelector('[data-pantalla="revision"]');
}
