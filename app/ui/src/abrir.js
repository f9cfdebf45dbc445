// Opening folders: whether what the user chose or dropped is a project, part of one, a folder
// of projects, or footage for a new project. Engine queries go at most four at a time.
import { result_of_events, engine_error_of } from "./motor.js";
import { run_bounded } from "./pasos.js";

export const A_LA_VEZ = 4;
const limpia = (r) => r.replace(/\/+$/, "") || "/";
const padre = (r) => {
  const i = limpia(r).lastIndexOf("/");
  return i <= 0 ? "/" : limpia(r).slice(0, i);
};

async function estado_de(consultar, dir) {
  try {
    const r = result_of_events(await consultar(["estado", "--proyecto", dir]));
    return { dir, estado: r && typeof r.nombre === "string" ? r : null };
  } catch (e) {
    return { dir, fallo: engine_error_of(e) };
  }
}

// One of {tipo: "proyectos", dirs, estados}, {tipo: "videos", carpetas, videos}, {tipo: "parte",
// dir, nombre}, {tipo: "contiene", dir, n}, {tipo: "nada", motivo, codigo?, mensaje?, accion?}.
export async function examinar(rutas, { consultar, lista = [], contar = true }) {
  const dirs = [...new Set(rutas.map(limpia))];
  const leidos = await run_bounded(dirs, A_LA_VEZ, (d) => estado_de(consultar, d));
  const proyectos = leidos.filter((l) => l.estado);
  if (proyectos.length) return { tipo: "proyectos", dirs: proyectos.map((l) => l.dir), estados: Object.fromEntries(proyectos.map((l) => [l.dir, l.estado])) };
  const fallo = leidos.find((l) => l.fallo && l.fallo.codigo !== "proyecto_inexistente");
  if (fallo) return { tipo: "nada", motivo: "motor", ...fallo.fallo };
  for (const d of dirs) {
    const n = lista.filter((p) => limpia(p).startsWith(d === "/" ? "/" : d + "/") && limpia(p) !== d).length;
    if (n) return { tipo: "contiene", dir: d, n };
  }
  const arriba = [];
  for (const d of dirs) {
    let p = d;
    for (let i = 0; i < 3; i++) {
      p = padre(p);
      if (p === "/") break;
      if (!arriba.includes(p)) arriba.push(p);
    }
  }
  const antepasados = (await run_bounded(arriba, A_LA_VEZ, (d) => estado_de(consultar, d))).filter((l) => l.estado);
  if (antepasados.length) {
    const hondo = antepasados.reduce((a, b) => (b.dir.split("/").length > a.dir.split("/").length ? b : a));
    return { tipo: "parte", dir: hondo.dir, nombre: hondo.estado.nombre };
  }
  if (!contar) return { tipo: "videos", carpetas: dirs, videos: null };
  let inspeccion;
  try {
    inspeccion = result_of_events(await consultar(["inspeccionar", ...dirs]));
  } catch (e) {
    return { tipo: "nada", motivo: "motor", ...engine_error_of(e) };
  }
  const carpetas = inspeccion?.carpetas || [];
  const buenas = carpetas.filter((c) => (c.archivos || 0) > 0 && !c.advertencia);
  if (buenas.length) return { tipo: "videos", carpetas: buenas.map((c) => c.carpeta), videos: buenas.reduce((s, c) => s + c.archivos, 0) };
  if (carpetas.some((c) => c.advertencia === "sin_permiso")) return { tipo: "nada", motivo: "permiso" };
  if (carpetas.some((c) => c.advertencia === "archivo_ilegible")) return { tipo: "nada", motivo: "ilegible" };
  return { tipo: "nada", motivo: "vacia" };
}
