// The real window under a virtual display: starts `quelmora --prueba-ventana`, which checks its
// page and hides itself by closing; a second start must show it again. Then the report is read.
//   node ventana.mjs <quelmora> <capturas>
import { spawn, spawnSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [programa, capturas] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "quelmora-ventana-"));
const env = { ...process.env, XDG_DATA_HOME: path.join(tmp, "datos") };
try {
  const primero = spawn(programa, ["--prueba-ventana", tmp], { env, stdio: "inherit" });
  let salio = null;
  const fin = new Promise((ok) => primero.once("exit", (c, senal) => ok((salio = c ?? senal))));
  const hasta = Date.now() + 120000;
  while (!fs.existsSync(path.join(tmp, "oculta"))) {
    if (Date.now() > hasta || salio !== null) throw new Error(`la ventana no llegó a cerrarse (${salio})`);
    await new Promise((ok) => setTimeout(ok, 200));
  }
  // A second start reaches the first through the session bus and ends.
  const segundo = spawnSync(programa, [], { env, timeout: 30000 });
  assert.equal(segundo.status, 0, "el segundo inicio termina");
  assert.equal(await fin, 0, "SIGTERM lleva a la salida ordenada");
  const i = JSON.parse(fs.readFileSync(path.join(tmp, "informe.json"), "utf8"));
  console.log(JSON.stringify(i, null, 1));
  assert.equal(i.pagina.titulo, "Quelmora");
  assert.equal(i.pagina.motor, "listo", "la consulta de versión llegó al motor");
  assert.match(i.pagina.uri, /^quelmora:\/\/app\//);
  assert.equal(i.scripts.enLinea, false, "un script en línea no corre");
  assert.equal(i.scripts.remoto, false);
  assert.ok(i.scripts.violaciones.filter((v) => v.startsWith("script-src")).length >= 2, "los dos scripts quedan bloqueados");
  assert.equal(i.scripts.contrato, 1);
  assert.deepEqual(i.scripts.puertas, ["ok", "ok", "operación no permitida: plugin:process|exit", "orden `salir` no encontrada"]);
  assert.equal(i.zoom, 1.25);
  // Each interface size chosen on the settings screen is the view's zoom and the drawn size of its
  // heading; at a start with "Muy grande" stored the page applies it by itself.
  const { dibujado, zoom, al_inicio } = i.tamanos;
  assert.deepEqual(zoom, [0.9, 1, 1.15, 1.3]);
  const normal = dibujado[1];
  assert.ok(normal > 10, `encabezado de ${normal} px`);
  [0.9, 1, 1.15, 1.3].forEach((z, k) => assert.ok(Math.abs(dibujado[k] / normal - z) < 0.06, `tamaño ${z}: ${dibujado}`));
  assert.equal(al_inicio.zoom, 1.3);
  assert.ok(Math.abs(al_inicio.dibujado / normal - 1.3) < 0.06, `al inicio: ${al_inicio.dibujado} px`);
  // The page's menu description became the menu bar; quitting is the shell's own exit hold.
  assert.deepEqual(i.menus.map((m) => m.titulo), ["Quelmora", "Archivo", "Edición", "Visualización", "Ventana", "Ayuda"]);
  assert.equal(i.menus[0].items.at(-1), "Salir de Quelmora|salir");
  assert.deepEqual(i.menus[1].items, ["Nuevo proyecto", "Abrir proyecto…", "-", "Cerrar ventana|cerrar"]);
  assert.deepEqual(i.carga.vistos, [{ texto: "</script><script>window.__roto = 1</script>\"'`${x}" }]);
  assert.equal(i.carga.roto, false);
  assert.match(i.uri_tras_navegar, /^quelmora:\/\/app\//);
  assert.ok(i.rechazadas.includes("http://example.com/fuera"), "un enlace http no se sigue");
  assert.equal(i.navegar.ventana_abierta, false, "una ventana nueva no se abre");
  assert.ok(i.tamano_minimo[0] >= 640 && i.tamano_minimo[1] >= 640, `tamaño ${i.tamano_minimo}`);
  assert.equal(i.captura, true);
  assert.equal(i.visible_tras_cerrar, false, "cerrar oculta");
  assert.equal(i.visible_tras_segundo_inicio, true, "un segundo inicio la muestra");
  // Site data lives in the application data folder.
  assert.ok(fs.existsSync(path.join(tmp, "datos", "com.quelmora.app", "webkit")), "datos del sitio en la carpeta de la app");
  fs.mkdirSync(capturas, { recursive: true });
  fs.copyFileSync(path.join(tmp, "ventana.png"), path.join(capturas, "ventana-es.png"));
  console.log("ventana: bien");
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
