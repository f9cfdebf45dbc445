// Step "material" of a project: add or remove camera folders, rename cameras, choose or remove
// the microphone folder; what was analysed stays. A folder taken out and put back goes to the
// engine whole (`--entera`).
import React, { useEffect, useRef, useState } from "react";
import { engine_query, engine_error_of } from "../motor.js";
import { guardar_camaras, audio_de_lista, nombre_camara, sin_igual } from "../clasificar.js";
import { BloqueMicrofonos, useMicrofonos } from "./microfonos.jsx";
import { useResalteLista, elegir_carpetas } from "../zonas.js";
import { Icono } from "../../mesa/piezas.jsx";

export function CameraListScreen({ dir, estado, t, idioma, volver, guardado }) {
  const antes = (estado.camaras || []).map((c) => ({ nombre: c.nombre, carpeta: c.carpeta }));
  const [lista, setLista] = useState(antes);
  const [inspeccion, setInspeccion] = useState(null);
  const [guardando, setGuardando] = useState(false);
  const [error, setError] = useState(null);
  const fuera = useRef(new Set());
  const resalte = useResalteLista();
  // The microphone folder (the state's to begin with), the phrases and those first received.
  const micAntes = estado.microfonos?.carpeta ?? null;
  const [mic, setMic] = useState(micAntes);
  const [frases, setFrases] = useState(null);
  const frasesAntes = useRef(null);
  const [conteo, setConteo] = useState(null);
  useMicrofonos({ carpeta: mic, frases, proyecto: dir, alContar: setConteo,
    alFrases: (f) => { if (frasesAntes.current === null) frasesAntes.current = f; setFrases(f); } });
  const generacion = useRef(0);
  useEffect(() => {
    for (const c of antes) if (!lista.some((x) => x.carpeta === c.carpeta)) fuera.current.add(c.carpeta);
    if (!lista.length) return setInspeccion(null);
    const g = ++generacion.current;
    setInspeccion(null);
    engine_query("inspeccionar", ...lista.map((c) => c.carpeta)).then((r) => g === generacion.current && setInspeccion(r), () => {});
  }, [lista.map((c) => c.carpeta).join("\n")]);
  const agregar = (rutas) => setLista((l) => {
    const n = [...l];
    for (const r of rutas) if (!n.some((c) => c.carpeta === r)) n.push({ nombre: nombre_camara(r, n.map((c) => c.nombre)), carpeta: r });
    return n;
  });
  const elegir = async () => {
    const rutas = await elegir_carpetas();
    if (rutas.length) agregar(rutas);
  };
  const agregarRef = useRef(agregar);
  agregarRef.current = agregar;
  useEffect(() => {
    const h = (e) => agregarRef.current(e.detail);
    window.addEventListener("quelmora:soltar-camaras", h);
    return () => window.removeEventListener("quelmora:soltar-camaras", h);
  }, []);
  const info = (carpeta) => inspeccion?.carpetas?.find((x) => x.carpeta === carpeta);
  const usable = (carpeta) => {
    const i = info(carpeta);
    return Boolean(i && ((i.archivos || 0) > 0 || (i.fotos || 0) > 0) && !i.advertencia);
  };
  const palabras = guardar_camaras(dir, antes, lista, usable, fuera.current);
  const audio = frases === null ? null : audio_de_lista(micAntes, mic, frasesAntes.current, frases);
  const alguna = lista.some((c) => antes.some((a) => a.carpeta === c.carpeta) || usable(c.carpeta));
  const puede = Boolean((palabras || audio) && alguna && inspeccion && !guardando);
  // Cameras first; a failed `camaras` skips the microphones.
  const guardar = async () => {
    setGuardando(true);
    setError(null);
    try {
      if (palabras) await engine_query(...palabras);
      if (audio) await engine_query("audio", "--proyecto", dir, ...audio);
      guardado();
    } catch (e) {
      setError(engine_error_of(e).mensaje?.[idioma] || String(e));
    } finally {
      setGuardando(false);
    }
  };
  return (
    <section className={`pantalla camaras-proyecto${resalte ? " soltando" : ""}`} data-pantalla="camaras" data-soltar="camaras">
      <header><h2>{t.editarCamarasTitulo}</h2><p className="sub">{t.editarCamarasSub}</p></header>
      <ul className="camaras" aria-label={t.camaras}>
        {lista.map((c, i) => (
          <li key={c.carpeta} className="camara" data-carpeta={c.carpeta}>
            <input aria-label={t.nombreProyecto} value={c.nombre} onChange={(e) => setLista(lista.map((x, j) => (j === i ? { ...x, nombre: sin_igual(e.target.value) } : x)))} />
            <span className="ruta">{info(c.carpeta)?.advertencia ? t.advertencias[info(c.carpeta).advertencia] || info(c.carpeta).advertencia : c.carpeta}</span>
            {usable(c.carpeta) ? <span className="camara-ok">✓ {t.cuentaVideos(info(c.carpeta).archivos || 0)}</span> : null}
            <button className="boton gris chico" data-quitar={c.carpeta} onClick={() => setLista(lista.filter((_, j) => j !== i))}>{t.quitar} {c.nombre}</button>
          </li>
        ))}
      </ul>
      <div className={`soltar-camara${lista.length ? "" : " grande"}`} data-soltar="camaras">
        {lista.length ? null : <Icono n="carpeta" tam={28} />}
        <b>{lista.length ? t.soltarOtra : t.soltar}</b>
        <button className="boton gris chico" data-accion="elegir" onClick={elegir}>{t.elegir}</button>
      </div>
      <BloqueMicrofonos t={t} idioma={idioma} carpeta={mic} conteo={conteo}
        elegir={setMic} quitar={() => setMic(null)} />
      {error ? <div className="tarjeta-fallo" role="alert"><p>{error}</p></div> : null}
      <footer className="pie">
        {lista.length && !inspeccion ? <span>{t.leyendoCarpetas}</span> : null}
        <button className="boton gris" onClick={volver}>{t.volver}</button>
        <button className="boton oro" data-accion="guardar" disabled={!puede} onClick={guardar}>{t.guardarYArmar}</button>
      </footer>
    </section>
  );
}
