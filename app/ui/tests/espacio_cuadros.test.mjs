// Disk-use texts and decisions, the preview-frame cache of the shot player, and pack references.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CATALOGO } from "../src/catalogo.js";
import { partir_ref, media_url, _poner_base } from "../src/motor.js";
import { tamano, liberable, queda, filas_libera, panel_liberar, ofrecer_tras_envio, linea_espacio, texto_menu_liberar, registro_espacio } from "../src/espacio.js";
import { partir_jpeg, scrub_frames, recibir_cuadros, siguiente_trozo, preparar, cuadro, bombear } from "../src/cuadros.js";

test("tamaños en unidades decimales", () => {
  const casos = [
    [999_999_999, "1.000 MB", "1,000 MB"], [1e9, "1,0 GB", "1.0 GB"], [0, "0 MB", "0 MB"], [499_999, "0 MB", "0 MB"],
    [2.345e9, "2,3 GB", "2.3 GB"], [1_234_567_890_123, "1.234,6 GB", "1,234.6 GB"], [150e6, "150 MB", "150 MB"],
  ];
  for (const [b, es, en] of casos) {
    assert.equal(tamano(b, "es"), es, String(b));
    assert.equal(tamano(b, "en"), en, String(b));
  }
});

test("lo liberable, lo que queda y el panel del diálogo", () => {
  const m = { ocupa: 5e9, visor: 2e9, vistas: 5e8, empaquetar: 500_000, huerfanos: 3e8, huerfanos_n: 1 };
  assert.equal(liberable(m), 2_500_500_000);
  assert.equal(liberable(m, true), 2_800_500_000);
  assert.equal(queda(m, true), 5e9 - 2_800_500_000);
  assert.equal(queda({ ocupa: 1, visor: 5 }), 0);
  assert.deepEqual(filas_libera(m).map((f) => f.clave), ["visor", "vistas"]);
  const casos = [
    ["pregunta", { visor: 0, vistas: 0, empaquetar: 500_000 }, "nada"],
    ["pregunta", { visor: 0, vistas: 0, empaquetar: 500_000, huerfanos: 2e6 }, "pregunta"],
    ["pregunta", { visor: 5e9, en_pausa: true }, "pausa"],
    ["ocupado", { visor: 5e9 }, "ocupado"],
    [{ liberado: 1, queda: 2, audio: 0 }, { visor: 5e9 }, "hecho"],
    [{ sinLugar: { disco: "D", necesario: 1, libre: 0 } }, null, "sinLugar"],
  ];
  for (const [fase, med, panel] of casos) assert.equal(panel_liberar(fase, med), panel, JSON.stringify([fase, med]));
});

test("la oferta tras un envío: una vez, nunca bajo 200 MB, nunca en pausa ni con un trabajo", () => {
  const m = (v) => ({ ocupa: 1e10, visor: v, vistas: 0, empaquetar: 0, huerfanos: 1e9 });
  const casos = [
    [m(2e8), {}, true], [m(199_999_999), {}, false], [m(1.5e8), {}, false], [m(5e9), { ofrecida: true }, false],
    [m(5e9), { ocupado: true }, false], [{ ...m(5e9), en_pausa: true }, {}, false], [null, {}, false],
  ];
  for (const [med, o, si] of casos) assert.equal(ofrecer_tras_envio(med, o), si, JSON.stringify([med, o]));
});

test("textos para otras pantallas desde el registro guardado", () => {
  const t = CATALOGO.es;
  const reg = registro_espacio({ ocupa: 3e9, visor: 2.5e8, vistas: 0, empaquetar: 0, disco: "Datos" }, 7);
  assert.deepEqual(reg, { ocupa: 3e9, liberable: 2.5e8, pausa: false, disco: "Datos", volver: null, cuando: 7 });
  assert.deepEqual(linea_espacio(reg, t, "es"), { texto: "Ocupa 3,0 GB", tip: "Espacio del proyecto\nOcupa 3,0 GB en Datos. Puedes liberar 250 MB." });
  assert.equal(linea_espacio({ ...reg, liberable: 1e8 }, t, "es").tip, "Espacio del proyecto\nOcupa 3,0 GB en Datos.");
  assert.deepEqual(linea_espacio({ ...reg, pausa: true }, t, "es"), { texto: "Ocupa 3,0 GB · visor en pausa", tip: t.liberar.tipPausa });
  assert.equal(linea_espacio(null, t, "es"), null);
  assert.equal(texto_menu_liberar(reg, t, "es"), "Liberar espacio (250 MB)…");
  assert.equal(texto_menu_liberar({ ...reg, liberable: 999_999 }, t, "es"), "Liberar espacio…");
  assert.equal(texto_menu_liberar({ ...reg, pausa: true }, t, "es"), "Preparar el visor de nuevo");
  assert.equal(texto_menu_liberar(undefined, t, "es"), "Liberar espacio…");
});

test("referencias de paquete partidas en el último #dígitos-dígitos", () => {
  const casos = [
    ["/p/mini.pack#10-20", { ruta: "/p/mini.pack", desde: 10, largo: 20 }],
    ["/p/a#1-2/mini.pack#0-5", { ruta: "/p/a#1-2/mini.pack", desde: 0, largo: 5 }],
    ["/p/#tomas/x.jpg", { ruta: "/p/#tomas/x.jpg", desde: null, largo: null }],
    ["/p/x.pack#10-", { ruta: "/p/x.pack#10-", desde: null, largo: null }],
  ];
  for (const [ref, r] of casos) assert.deepEqual(partir_ref(ref), r, ref);
  _poner_base("http://127.0.0.1:9/m");
  const u = new URL(media_url("/p/a#1-2/mini.pack#0-5"));
  assert.equal(decodeURIComponent(u.pathname.split("/")[2]), "/p/a#1-2/mini.pack");
  assert.equal(u.search, "?r=0-5");
  _poner_base(null);
});

// Three tiny "JPEGs": each starts FF D8 FF and one holds FF D8 without the third byte.
const jpeg = (n) => [0xff, 0xd8, 0xff, 0xe0, n, 0xff, 0xd8, 0x00, 0xff, 0xd9];
test("un trozo se corta en cada FF D8 FF", () => {
  const bytes = Uint8Array.from([...jpeg(1), ...jpeg(2), ...jpeg(3)]);
  const partes = partir_jpeg(bytes);
  assert.deepEqual(partes.map((p) => [...p]), [jpeg(1), jpeg(2), jpeg(3)]);
  assert.deepEqual(partir_jpeg(new Uint8Array([1, 2, 3])), []);
});

test("la caché: centro, trozo más cercano primero, decodificar hacia adelante y buscar un cuadro", async () => {
  const c = scrub_frames();
  assert.equal(cuadro(c, 1), null);
  recibir_cuadros(c, { fps: 10, total: 200, archivo: "/c/0", desde: 0, hasta: 50 }, 12.04);
  recibir_cuadros(c, { fps: 10, total: 200, archivo: "/c/1", desde: 100, hasta: 150 }, 12.04);
  recibir_cuadros(c, { fps: 10, total: 200, archivo: "/c/2", desde: 150, hasta: 200 }, 12.04);
  assert.deepEqual([c.fps, c.cerca, c.listas.length, c.abiertas.length], [10, 120, 201, 201]);
  assert.equal(siguiente_trozo(c).archivo, "/c/1");
  c.cerca = 0;
  assert.equal(siguiente_trozo(c).archivo, "/c/0");
  // frames 100..149 loaded; a jump from 100 to 110 decodes 104..140 (6 behind, 3×10 ahead)
  c.cerca = 100;
  for (let i = 100; i < 150; i++) (c.listas[i] = 1), (c.imgs[i] = `img${i}`);
  const pedidos = [];
  preparar(c, 11, (img) => pedidos.push(img));
  assert.deepEqual([pedidos[0], pedidos.length], ["img104", 37]);
  assert.ok(pedidos.includes("img140") && !pedidos.includes("img141") && !pedidos.includes("img103"));
  await new Promise((ok) => setImmediate(ok));
  assert.equal(c.abiertas[120], 2);
  // a decoded frame within half a second wins over a nearer loaded one
  assert.equal(cuadro(c, 14.5), "img140");
  assert.equal(cuadro(c, 14.7), "img147");
  assert.equal(cuadro(c, 17), null);
  // backwards from 110 to 90: 96 down to 30
  const atras = [];
  for (let i = 0; i < 100; i++) (c.listas[i] = 1), (c.imgs[i] = `img${i}`);
  preparar(c, 9, (img) => atras.push(img));
  assert.ok(atras.includes("img30") && !atras.includes("img29"));
  assert.ok(atras.includes("img96") && !atras.includes("img97"));
  const n = atras.length;
  preparar(c, 9.02, () => atras.push("otra"));
  assert.equal(atras.length, n, "the same frame asks nothing");
});

test("la bomba: trae dos a la vez, ignora fallos y cuadros de más, y para al cerrar", async () => {
  const c = scrub_frames();
  recibir_cuadros(c, { fps: 10, total: 30, archivo: "/c/a", desde: 0, hasta: 2 }, 0);
  recibir_cuadros(c, { fps: 10, total: 30, archivo: "/c/roto", desde: 10, hasta: 12 }, 0);
  recibir_cuadros(c, { fps: 10, total: 30, archivo: "/c/b", desde: 20, hasta: 22 }, 0);
  let a_la_vez = 0, pico = 0;
  const traer = async (archivo) => {
    pico = Math.max(pico, ++a_la_vez);
    await new Promise((ok) => setImmediate(ok));
    a_la_vez--;
    if (archivo === "/c/roto") throw new Error("404");
    return Uint8Array.from([...jpeg(1), ...jpeg(2), ...jpeg(3)]);
  };
  await bombear(c, { traer, cargar: async (b) => b[4], abierto: () => true })();
  assert.equal(pico, 2);
  assert.deepEqual([0, 1, 2, 20, 21, 22].map((i) => c.listas[i] || 0), [1, 1, 0, 1, 1, 0]);
  assert.deepEqual([c.imgs[0], c.imgs[1], c.imgs[20]], [1, 2, 1]);
  const d = scrub_frames();
  recibir_cuadros(d, { fps: 10, total: 30, archivo: "/c/a", desde: 0, hasta: 3 }, 0);
  await bombear(d, { traer, cargar: async (b) => b[4], abierto: () => false })();
  assert.deepEqual([d.listas[0], d.cola.length], [0, 1]);
});
