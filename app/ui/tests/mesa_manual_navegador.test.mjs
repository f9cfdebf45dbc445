// Hand-marked speeches and the clock field's arrows in Debian's Chromium against quelmora-banco
// and the real engine, on a built project of two cameras: camera A's first two clips back to back
// (the camera split the recording), its third a minute later. A clip turned into a speech from the
// timeline's right-click menu reaches the engine as `decidir-discursos --marcar`, the speeches
// panel shows it with the piece the engine added; "Quitar" of that piece and "Quitar de
// discursos" write the pieces with `--poner` and come back in the engine's next revisions. Then the
// clock field's arrows, and the place on the table taken back after a reload.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { config, omitir, entorno, banco, esperar, abrir, ruvo, grabar_consultas, modelo, entrarMesa } from "./banco.mjs";

const texto = (page, sel) => page.locator(sel).first().textContent();

// A clip of 4 s with a tone, recorded at `hora` of one day.
function clipALas(ruta, hora, tono = 440) {
  fs.mkdirSync(path.dirname(ruta), { recursive: true });
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
    "-f", "lavfi", "-i", `sine=f=${tono}:duration=4`, "-metadata", `creation_time=2026-06-20T${hora}Z`,
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", ruta]);
}

function proyecto(nombre) {
  const dir = path.join(entorno.tmp, nombre);
  const videos = [["a", "10:00:00"], ["b", "10:00:04"], ["c", "10:01:00"]].map(([n, h]) => {
    const v = path.join(dir, "CamA", `${n}.mp4`);
    clipALas(v, h);
    return v;
  });
  clipALas(path.join(dir, "CamB", "d.mp4"), "10:00:02", 550);
  const p = path.join(dir, "p");
  execFileSync(ruvo(), ["crear", "--proyecto", p, "--nombre", nombre, "--camara", `A=${path.join(dir, "CamA")}`,
    "--camara", `B=${path.join(dir, "CamB")}`, "--sin-discursos", "--sin-transcribir"], { stdio: "ignore" });
  for (const orden of ["analizar", "armar"]) execFileSync(ruvo(), [orden, "--proyecto", p], { stdio: "ignore" });
  return { p, videos };
}

const popups = async (url) => (await (await fetch(new URL("registro", url))).json()).filter((r) => r.orden === "plugin:menu|popup");

test("cambiar a discurso por el menú de la línea, quitar un pedazo y el discurso; flechas en el reloj; el lugar al volver", { skip: omitir, timeout: 600000 }, async () => {
  const { url } = await banco();
  const { p: dir, videos } = proyecto("Manual");
  const [a, b] = videos;
  const contexto = await entorno.navegador.newContext({ viewport: { width: 1400, height: 900 } });
  const { page, errores } = await abrir(contexto, url, { idioma: "es", proyectos: [dir], guiaMesa: true });
  const consultas = await grabar_consultas(page);
  await entrarMesa(page, dir);
  const indice = (ruta) => modelo(page, dir, `return m.datos.archivos.findIndex((x) => x.ruta === ${JSON.stringify(ruta)});`);
  const manuales = (args) => consultas.filter((c) => c.args[0] === "decidir-discursos" && c.args.includes(args));

  // The clip's fragments selected, the right-click menu offers to turn it into a speech.
  await page.click(`.fila-clip[data-clip="${await indice(a)}"]`);
  // The footer offers it too.
  assert.equal(await texto(page, "#accDiscurso"), "Cambiar a clip de discurso");
  const antes = (await popups(url)).length;
  await page.click("#tl", { button: "right", position: { x: 400, y: 120 } });
  const popup = await esperar(async () => { const l = await popups(url); return l.length > antes ? l.at(-1) : null; }, 10000);
  const item = popup.args.items.find((i) => i.texto === "Cambiar a clip de discurso");
  assert.ok(item?.activo, JSON.stringify(popup.args.items));
  assert.equal(popup.args.items.some((i) => i.texto?.startsWith("Quitar de discursos")), false);
  await page.evaluate((id) => window.__quelmoraEvento("menu:elegido", JSON.stringify({ id })), item.id);

  // The engine marks it and adds the clip that continues it; the panel opens on it, pieces unfolded.
  await esperar(async () => manuales("--marcar").length, 60000);
  assert.deepEqual(manuales("--marcar").map((c) => c.args), [["decidir-discursos", "--proyecto", dir, "--marcar", a]]);
  await page.waitForSelector("#discursosPanel .dc-pieza", { timeout: 60000 });
  assert.equal(await texto(page, "#toast"), "«a.mp4» ahora es un discurso. Quelmora sumó 1 pedazo que lo continúa: míralos en Discursos. Ctrl+Z deshace");
  const piezas = () => page.$$eval("#discursosPanel .dc-pieza b", (l) => l.map((x) => x.textContent));
  assert.deepEqual(await piezas(), ["a.mp4", "b.mp4"]);
  assert.ok((await texto(page, "#discursosPanel .dc-decision")).includes("lo marcaste tú"));
  const id = await modelo(page, dir, "return m.datos.discursos.find((d) => d.manual).id;");
  await page.screenshot({ path: path.join(config.capturas, "mesa-discurso-manual-es.png") });

  // "Quitar" of the added piece writes the remaining one; the next revision shows it the same way.
  await page.locator("#discursosPanel .dc-pieza", { hasText: "b.mp4" }).locator("button").click();
  // the panel draws on its next frame
  await esperar(async () => JSON.stringify(await piezas()) === JSON.stringify(["a.mp4"]), 10000);
  await esperar(async () => manuales("--poner").length, 30000);
  assert.deepEqual(JSON.parse(manuales("--poner")[0].args.at(-1)), [{ id, piezas: [{ video_file: a, por: "usuario" }] }]);
  const delMotor = (n) => esperar(async () => modelo(page, dir,
    `return m.manTocados.size === 0 && m.datos.discursos.filter((d) => d.manual).map((d) => d.piezas.length).join() === ${JSON.stringify(n)};`), 120000);
  await delMotor("1");
  assert.ok(consultas.slice(consultas.indexOf(manuales("--poner")[0])).some((c) => c.args.join(" ") === `armar --proyecto ${dir} --rapido`));

  // The footer of the speech's clip offers to take the speech back.
  await page.click(`.fila-clip[data-clip="${await indice(a)}"]`);
  await page.waitForSelector("#accQuitarDiscursos:not([disabled])");
  assert.equal(await texto(page, "#accQuitarDiscursos"), "Quitar de discursos");
  assert.equal(await page.locator("#accDiscurso").count(), 0);

  // "Quitar de discursos" empties it: the speech leaves the panel and the engine's table.
  await page.click('#discursosPanel .dc-decision button:has-text("Quitar de discursos")');
  assert.equal(await texto(page, "#toast"), "Ya no es un discurso: vuelve a decidir Quelmora. Ctrl+Z deshace");
  await esperar(async () => manuales("--poner").length === 2, 30000);
  assert.deepEqual(JSON.parse(manuales("--poner")[1].args.at(-1)), [{ id, piezas: [] }]);
  await delMotor("");
  assert.equal(await page.locator(`.dc-fila[data-discurso="${id}"]`).count(), 0);
  await page.keyboard.press("d");
  await page.waitForSelector("#discursosPanel", { state: "detached" });

  // Clocks: the panel sits over the timeline; up and down step the field of a camera that is not the clock camera.
  await page.click('#tabs [data-vista="hora"]');
  await page.click("#relojBtn");
  await page.waitForSelector("#relojes");
  const [tl, caja] = [await page.locator("#tl").boundingBox(), await page.locator("#relojes").boundingBox()];
  assert.equal(Math.round(caja.x), Math.round(tl.x + 8));
  assert.ok(caja.x + caja.width <= 1400 - 8, JSON.stringify([tl, caja]));
  assert.equal(Math.round(caja.y + caja.height), Math.round(Math.max(tl.y + 40, 60 + caja.height)), JSON.stringify([tl, caja]));
  const hora = await modelo(page, dir, "return m.datos.camara_hora;");
  const otra = 1 - hora;
  const campo = page.locator(`#relojes [data-camara="${otra}"] input`);
  const relojes = () => consultas.filter((c) => c.args[0] === "reloj");
  await campo.click();
  const ajuste0 = await modelo(page, dir, `return m.ajusteCam[${otra}];`);
  await page.keyboard.press("ArrowUp");
  await esperar(async () => (await campo.inputValue()) === "+0:01,00", 5000);
  await page.keyboard.press("Shift+ArrowDown");
  await esperar(async () => (await campo.inputValue()) === "−0:59,00", 5000);
  assert.equal(await modelo(page, dir, `return m.ajusteCam[${otra}];`), ajuste0 - 59);
  await esperar(async () => relojes().some((c) => c.args.includes("--corr")), 60000);
  const esperado = await modelo(page, dir, `const h = m.datos.camara_hora; return m.baseCam[${otra}] + m.ajusteCam[${otra}] - (m.baseCam[h] + m.ajusteCam[h]);`);
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  const ultimo = relojes().at(-1).args;
  assert.deepEqual(ultimo.slice(0, 5), ["reloj", "--proyecto", dir, "--camara", String(otra)]);
  assert.ok(Math.abs(Number(ultimo[6]) - esperado) < 1e-4, `${ultimo} ${esperado}`);
  // The clock camera's field is read-only and its arrows do nothing.
  const enviados = relojes().length;
  const fijo = await modelo(page, dir, `return m.ajusteCam[${hora}];`);
  await page.locator(`#relojes [data-camara="${hora}"] input`).focus();
  await page.keyboard.press("Shift+ArrowUp");
  await page.waitForTimeout(300);
  assert.equal(await modelo(page, dir, `return m.ajusteCam[${hora}];`), fijo);
  assert.equal(relojes().length, enviados);
  await page.click("#relojesCerrar");

  // The place: the sequence, the zoom, the clip under the playhead and the watched fragments are
  // kept within 3 s and come back when the table opens again.
  const c = await indice(videos[2]);
  const visto = await modelo(page, dir, `
    m.ui.verSegundos(6);
    m.ui.colocar(${JSON.stringify(videos[2])}, 2.5);
    const p = m.datos.planos.find((q) => q.a === ${c});
    m.vistos.ids.add(p.id);
    return p.id;`);
  const guardado = () => page.evaluate((d) => [JSON.parse(localStorage.getItem("ruvo.recuerdo") || "{}")[d],
    JSON.parse(localStorage.getItem("ruvo.vistos") || "{}")[d]], dir);
  await esperar(async () => { const [r, v] = await guardado(); return r?.ruta === videos[2] && v?.includes(visto); }, 10000);
  const [rec] = await guardado();
  assert.equal(rec.v, "hora");
  assert.ok(Math.abs(rec.off - 2.5) < 0.01 && Math.abs(rec.vis - 6) < 0.01, JSON.stringify(rec));
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  await page.reload();
  await entrarMesa(page, dir);
  await esperar(async () => (await page.locator("#toast").count()) && (await texto(page, "#toast")) === "Seguiste donde quedaste", 10000);
  // The screen wires its hooks on the frame after it draws.
  await esperar(async () => modelo(page, dir, "return typeof m.ui?.lugar === 'function';"), 10000);
  const vuelto = await modelo(page, dir, "const l = m.ui.lugar(); return [m.vista, l.ruta, l.off, l.vis, m.vistos.ids.has(" + JSON.stringify(visto) + ")];");
  assert.deepEqual([vuelto[0], vuelto[1], vuelto[4]], ["hora", videos[2], true]);
  assert.ok(Math.abs(vuelto[2] - 2.5) < 0.01 && Math.abs(vuelto[3] - 6) < 0.01, JSON.stringify(vuelto));
  assert.deepEqual(errores, []);
  await page.evaluate((d) => window.quelmora.tablas.de(d).cola.esperar(), dir);
  await contexto.close();
});
