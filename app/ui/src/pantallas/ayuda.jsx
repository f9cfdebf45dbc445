// The help screen: the guide, a message to support with the technical report, the keyboard
// shortcuts, the version with an update check, and the privacy and terms pages.
import React, { useEffect, useRef, useState } from "react";
import * as motor from "../motor.js";
import { invoke } from "../puente.js";
import { enviar_soporte } from "../errores.js";
import { CORREO_SOPORTE, LARGO_MENSAJE, error_aplica, proyecto_del_informe, armar_informe, campos_de_envio, enlace_correo, cuerpo_correo } from "../ayuda.js";

const TIPOS = ["pregunta", "problema", "idea"];
const abrir = (url) => invoke("plugin:opener|open_url", { url }).catch(() => {});
const PAGINAS = {
  guia: { es: "https://quelmora.app/guia", en: "https://quelmora.app/en/guide" },
  privacidad: { es: "https://quelmora.app/privacidad", en: "https://quelmora.app/en/privacy" },
  terminos: "https://quelmora.app/terminos",
};

export function HelpScreen({ t, inicial = {}, idioma, buscar, proyectos = [] }) {
  const a = t.ayuda;
  const [tipo, setTipo] = useState(TIPOS.includes(inicial.tipo) ? inicial.tipo : "pregunta");
  const [proyecto, setProyecto] = useState(inicial.proyecto || null);
  const [mensaje, setMensaje] = useState("");
  const [informe, setInforme] = useState(null);
  const [verInforme, setVerInforme] = useState(false);
  const [envio, setEnvio] = useState(null);
  const [version, setVersion] = useState("");
  const [busqueda, setBusqueda] = useState(null);
  const [ruta, setRuta] = useState(null);
  const armando = useRef(null);

  const aplica = error_aplica({ tipo, proyecto }, inicial);
  const delInforme = proyecto_del_informe({ tipo, proyecto }, proyectos);
  const correo = ruta?.correo || "";

  const comprobar = async () => {
    setBusqueda("buscando");
    const r = await buscar();
    setBusqueda(r);
    if (r === "nueva") document.querySelector(".principal")?.scrollTo({ top: 0, behavior: "smooth" });
  };
  useEffect(() => {
    invoke("plugin:app|version").then((v) => setVersion(v || ""), () => {});
    invoke("soporte").then((r) => setRuta(r || {}), () => setRuta({}));
    if (inicial.seccion) document.getElementById(`ayuda-${inicial.seccion}`)?.scrollIntoView({ block: "start" });
    if (inicial.buscar) comprobar();
  }, []);
  // A new type or project makes the report stale; a shown one is built again at once.
  const primera = useRef(true);
  useEffect(() => {
    if (primera.current) return void (primera.current = false);
    armando.current = null;
    setInforme(null);
    if (verInforme) construir();
  }, [tipo, proyecto]);

  const construir = () => {
    if (armando.current) return armando.current;
    const p = (async () => {
      const v = await invoke("plugin:app|version").catch(() => version);
      const texto = await motor.engine_query("informe", ...(delInforme ? ["--proyecto", delInforme] : [])).then((r) => r?.texto ?? null, () => null);
      return armar_informe({ version: v || "", idioma, error: aplica ? inicial.error : null, texto });
    })();
    armando.current = p;
    p.then((r) => armando.current === p && setInforme(r));
    return p;
  };
  const alternarInforme = () => {
    if (!verInforme && informe === null) construir();
    setVerInforme(!verInforme);
  };

  const enviar = async () => {
    if (!correo) return;
    setEnvio("enviando");
    const texto = informe ?? (await construir());
    const nombre = proyectos.find((p) => p.dir === proyecto)?.nombre;
    const r = await enviar_soporte(ruta.direccion, campos_de_envio({
      tipo, version, idioma, mensaje, sobreError: aplica ? a.sobreError(inicial.error) : null, nombreProyecto: nombre, informe: texto, correo,
    }));
    setEnvio(r);
    if (r === "ok") setMensaje("");
  };
  const porCorreo = async () => {
    const texto = informe ?? (await construir());
    const cuerpo = cuerpo_correo({ mensaje, sobreError: aplica ? a.sobreError(inicial.error) : null, informe: texto });
    abrir(enlace_correo(CORREO_SOPORTE, `Quelmora ${version} · ${a.tipos[tipo]}`, cuerpo));
  };
  const boton_correo = <button className="boton gris" data-accion="por-email" onClick={porCorreo}>{a.porEmail}</button>;
  const enviando = envio === "enviando";

  return (
    <section className="pantalla prefs" data-pantalla="ayuda">
      <h2>{a.titulo}</h2>
      <h3>{a.guia}</h3>
      <div className="tarjeta">
        <p className="segundo">{a.guiaSub}</p>
        <button className="boton gris" data-accion="guia" onClick={() => abrir(PAGINAS.guia[idioma] || PAGINAS.guia.es)}>{a.abrirGuia}</button>
      </div>
      <h3 id="ayuda-soporte">{a.soporte}</h3>
      <div className="tarjeta" data-soporte={ruta ? (correo ? "cuenta" : "correo") : ""}>
        {!ruta ? null : !correo ? (
          <>
            <p>{a.sinCuenta(CORREO_SOPORTE)}</p>
            {boton_correo}
          </>
        ) : (
          <>
            <div className="fila" role="radiogroup" aria-label={a.tipo}>{a.tipo}
              <div className="botones">
                {TIPOS.map((k) => (
                  <button key={k} role="radio" aria-checked={tipo === k} className={`boton chico${tipo === k ? " on" : ""}`} data-tipo={k}
                    onClick={() => setTipo(k)}>{a.tipos[k]}</button>
                ))}
              </div>
            </div>
            {tipo === "problema" && proyectos.length ? (
              <label className="fila">{a.proyecto}
                <select name="proyecto" value={proyecto || ""} onChange={(e) => setProyecto(e.target.value || null)}>
                  <option value="">{a.ninguno}</option>
                  {proyectos.map((p) => <option key={p.dir} value={p.dir}>{p.nombre}</option>)}
                </select>
              </label>
            ) : null}
            {aplica ? <p className="segundo" data-sobre-error="">{a.sobreError(inicial.error)}</p> : null}
            <label className="fila columna">{a.mensaje}
              <textarea name="mensaje" rows={6} maxLength={LARGO_MENSAJE} value={mensaje} placeholder={a.ejemplo[tipo]}
                onChange={(e) => { setMensaje(e.target.value.slice(0, LARGO_MENSAJE)); if (!enviando) setEnvio(null); }} />
            </label>
            <p className="segundo">{a.incluye} · <button className="enlace" data-accion="ver-informe" onClick={alternarInforme}>
              {verInforme ? a.ocultarEnvio : a.verEnvio}</button></p>
            {verInforme ? <pre className="seleccionable" data-informe="">{informe ?? "…"}</pre> : null}
            {envio === "ok" ? <p role="status" data-envio="ok">{a.enviado(correo)}</p> : null}
            {envio === "limite" || envio === "fallo" ? <p className="mal" role="status" data-envio={envio}>{a[envio]}</p> : null}
            <div className="botones">
              {envio === "limite" || envio === "fallo" ? boton_correo : null}
              <button className="boton oro" data-accion="enviar" disabled={!mensaje.trim() || enviando} onClick={enviar}>
                {enviando ? <><span className="ruedita" /> {a.enviando}</> : a.enviar}</button>
            </div>
          </>
        )}
      </div>
      <h3 id="ayuda-atajos">{a.atajos}</h3>
      <div className="tarjeta">
        {a.listaAtajos.map(([texto, tecla]) => (
          <div key={texto} className="fila"><span>{texto}</span><kbd>{tecla}</kbd></div>
        ))}
      </div>
      <h3 id="ayuda-version">{a.version}</h3>
      <div className="tarjeta">
        <p data-version={version}>Quelmora {version}</p>
        {busqueda && busqueda !== "buscando" ? (
          <p role="status" data-busqueda={busqueda}>{busqueda === "nueva" ? a.hayNueva : busqueda === "al_dia" ? a.alDia(version) : a.falloBuscar}</p>
        ) : null}
        <button className="boton gris" data-accion="buscar" disabled={busqueda === "buscando"} onClick={comprobar}>
          {busqueda === "buscando" ? <><span className="ruedita" /> {a.buscando}</> : a.buscar}</button>
      </div>
      <p className="botones">
        <button className="enlace" onClick={() => abrir(PAGINAS.privacidad[idioma] || PAGINAS.privacidad.es)}>{a.privacidad}</button>
        <button className="enlace" onClick={() => abrir(PAGINAS.terminos)}>{a.terminos}</button>
      </p>
    </section>
  );
}
