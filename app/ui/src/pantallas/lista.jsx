// The sidebar's project list: its groups (open, closed, renamed), the ungrouped projects, and
// dragging a project onto a group's header or the list's own header.
import React, { useEffect, useRef, useState } from "react";
import { es_arrastre, grupo_nuevo, cambiar_grupo, soltar_en, menu_grupo, quitar_grupo } from "../grupos.js";

function NombreGrupo({ t, nombre, terminar }) {
  const campo = useRef(null);
  const hecho = useRef(false);
  useEffect(() => campo.current?.select(), []);
  const fin = (valor) => {
    if (hecho.current) return;
    hecho.current = true;
    terminar(valor);
  };
  return (
    <input ref={campo} className="nombre-grupo" aria-label={t.menu.carpetas.nombreCarpeta} defaultValue={nombre}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") fin(e.currentTarget.value.trim() || nombre);
        else if (e.key === "Escape") fin(nombre);
      }}
      onBlur={(e) => fin(e.currentTarget.value.trim() || nombre)} />
  );
}

// `filas`: the rows of the listed projects in list order; `carpetas` and `setCarpetas` the groups.
// For projects that share a name, the folders above each that tell them apart ("Fotos/2024"),
// by dir; the others have none.
export function distintivos(filas) {
  const r = new Map();
  const porNombre = new Map();
  for (const f of filas) porNombre.set(f.nombre, [...(porNombre.get(f.nombre) || []), f.dir]);
  for (const dirs of porNombre.values()) {
    if (dirs.length < 2) continue;
    const partes = dirs.map((d) => d.split("/").filter(Boolean).slice(0, -1).reverse());
    for (let i = 0; i < dirs.length; i++) {
      let n = 1;
      while (n < partes[i].length && partes.some((p, j) => j !== i && p.slice(0, n).join("/") === partes[i].slice(0, n).join("/"))) n++;
      r.set(dirs[i], partes[i].slice(0, n).reverse().join("/") || "/");
    }
  }
  return r;
}

export function ProjectList({ t, filas, carpetas, setCarpetas, activo, recientes, abrir, menu, nuevoEn, editando, setEditando, fila, sonar }) {
  const [arrastre, setArrastre] = useState(null); // {dir, x, y, destino}
  const pulsado = useRef(null);
  const tragarClic = useRef(false);
  const porDir = new Map(filas.map((f) => [f.dir, f]));
  const agrupados = new Set(carpetas.flatMap((g) => g.proyectos));
  const donde = distintivos(filas);

  useEffect(() => {
    const mover = (e) => {
      const p = pulsado.current;
      if (!p) return;
      if (!p.arrastrando && !es_arrastre(p, { x: e.clientX, y: e.clientY })) return;
      p.arrastrando = true;
      const sobre = document.elementFromPoint(e.clientX, e.clientY)?.closest?.("[data-destino]");
      setArrastre({ dir: p.dir, x: e.clientX, y: e.clientY, destino: sobre?.dataset.destino || null });
    };
    const soltar = (e) => {
      const p = pulsado.current;
      pulsado.current = null;
      if (!p?.arrastrando) return;
      tragarClic.current = true;
      setTimeout(() => (tragarClic.current = false), 0);
      const sobre = document.elementFromPoint(e.clientX, e.clientY)?.closest?.("[data-destino]");
      setArrastre(null);
      if (sobre) setCarpetas(soltar_en(carpetas, p.dir, sobre.dataset.destino));
    };
    window.addEventListener("pointermove", mover);
    window.addEventListener("pointerup", soltar);
    return () => {
      window.removeEventListener("pointermove", mover);
      window.removeEventListener("pointerup", soltar);
    };
  });

  const renglon = (r) => (
    <li key={r.dir}>
      <button className={`proyecto${activo === r.dir ? " actual" : ""}${recientes.includes(r.dir) ? " sumado" : ""}${arrastre?.dir === r.dir ? " arrastrado" : ""}`}
        data-dir={r.dir} title={r.dir}
        onPointerDown={(e) => { if (e.button === 0) pulsado.current = { dir: r.dir, x: e.clientX, y: e.clientY }; }}
        onClick={() => !tragarClic.current && abrir(r.dir)}
        onContextMenu={(e) => { e.preventDefault(); menu(r.dir, e, "puntero"); }}>
        {fila(r)}
        {donde.has(r.dir) ? <span className="donde" data-donde="">{donde.get(r.dir)}</span> : null}
      </button>
      <button className="mas" aria-label={t.masAcciones} title={t.masAcciones} data-mas={r.dir} onClick={(e) => menu(r.dir, e)}>⋯</button>
    </li>
  );
  const nueva = () => {
    sonar("clac");
    const r = grupo_nuevo(carpetas, t.menu.carpetas.carpetaSinNombre);
    setCarpetas(r.carpetas);
    setEditando(r.id);
  };
  return (
    <div className="lista-proyectos" aria-label={t.proyectos}>
      <div className={`cabecera-lista${arrastre?.destino === "fuera" ? " destino" : ""}`} data-destino="fuera">
        <span className="rotulo">{t.proyectos}</span>
        <button className="mas" title={t.menu.carpetas.nuevaCarpeta} aria-label={t.menu.carpetas.nuevaCarpeta} data-accion="nueva-carpeta" onClick={nueva}>+</button>
      </div>
      {carpetas.map((g) => {
        const suyos = filas.filter((f) => g.proyectos.includes(f.dir));
        const marcada = !g.abierta && g.proyectos.includes(activo);
        return (
          <div key={g.id} className="grupo" data-grupo={g.nombre}>
            <div className={`cabecera-grupo${arrastre?.destino === g.id ? " destino" : ""}${marcada ? " actual" : ""}`} data-destino={g.id}>
              {editando === g.id ? (
                <NombreGrupo t={t} nombre={g.nombre} terminar={(nombre) => { setCarpetas(cambiar_grupo(carpetas, g.id, { nombre })); setEditando(null); }} />
              ) : (
                <button className="abre-grupo" aria-expanded={g.abierta}
                  onClick={() => { sonar("clac"); setCarpetas(cambiar_grupo(carpetas, g.id, { abierta: !g.abierta })); }}
                  onDoubleClick={() => setEditando(g.id)}>
                  <span className="flecha">{g.abierta ? "▾" : "▸"}</span> <span className="nombre">{g.nombre}</span> <span className="cuenta">{suyos.length}</span>
                </button>
              )}
              <button className="mas" title={`${t.menu.carpetas.nuevoProyectoAqui}\n${t.menu.carpetas.nuevoProyectoAquiExp}`} onClick={() => nuevoEn(g.id)}>+</button>
              <button className="mas" aria-label={t.masAcciones} title={t.masAcciones} onClick={(e) => menu(null, e, "abajo", menu_grupo(t, {
                nuevo: () => nuevoEn(g.id), renombrar: () => setEditando(g.id), eliminar: () => setCarpetas(quitar_grupo(carpetas, g.id)),
              }))}>⋯</button>
            </div>
            {g.abierta ? <ul className="dentro">{suyos.map(renglon)}</ul> : null}
          </div>
        );
      })}
      <ul>{filas.filter((f) => !agrupados.has(f.dir)).map(renglon)}</ul>
      {arrastre ? <div className="fantasma" style={{ left: arrastre.x + 14, top: arrastre.y + 10 }}>{porDir.get(arrastre.dir)?.nombre}</div> : null}
    </div>
  );
}
