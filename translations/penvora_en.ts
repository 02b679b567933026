<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>该文档已被认证并禁止任何更改，无法签章，签名文档未保存。</source>
        <translation>The document is certified and forbids any change. It cannot be sealed, and the signed copy was not saved.</translation>
    </message>
    <message>
        <source>站点证书已被吊销，不能用于签章，签名文档未保存。</source>
        <translation>The station certificate is revoked and cannot seal. The signed copy was not saved.</translation>
    </message>
    <message>
        <source>未能取得证书的吊销信息：签名文档已保存并签章，但级别仅为 B-T（带时间戳），不含长期验证数据。</source>
        <translation>The certificates' revocation data could not be had: the signed copy was saved and sealed, but at level B-T (with a time stamp) only, without long-term validation data.</translation>
    </message>
    <message>
        <location filename="../app/MainWindow.ui" line="+6"/>
        <source>Marlowen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+29"/>
        <location line="+86"/>
        <location line="+28"/>
        <source>background-color: rgb(210, 210, 210);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="-105"/>
        <source>粗细</source>
        <translation>Width</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>颜色</source>
        <translation>Ink</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>QLabel{background-color:black;}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+14"/>
        <source>0/0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+5"/>
        <source>上一个标签</source>
        <translation>Previous mark</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&lt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+4"/>
        <source>下一个标签</source>
        <translation>Next mark</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+4"/>
        <source>清空所有标签</source>
        <translation>Remove all marks</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+9"/>
        <source>保存编辑</source>
        <translation>Manage</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>语言</source>
        <translation>Signer</translation>
    </message>
    <message>
        <location line="+5"/>
        <location filename="../app/MainWindow.cpp" line="+370"/>
        <source>中</source>
        <translation>CN</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>打开模板</source>
        <translation>PDF form</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>上一页</source>
        <translation>Prev</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+10"/>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="-5"/>
        <source>/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location line="+10"/>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>开始签名</source>
        <translation>Sign</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../app/MainWindow.cpp" line="-315"/>
        <source>打开PDF文件失败，请检查文件是否有效！</source>
        <translation>The PDF file could not be opened. Please check that it is a valid PDF file.</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+38"/>
        <location line="+1023"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location line="-1023"/>
        <location line="+1035"/>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <location line="-946"/>
        <location line="+168"/>
        <source>英</source>
        <translation>EN</translation>
    </message>
    <message>
        <location line="-154"/>
        <source>打开文档</source>
        <translation>Open</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>关闭文档</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>保存文档</source>
        <translation>Save</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>标注签名区</source>
        <translation>Add mark</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>签名区模板</source>
        <translation>Template</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>清除签名</source>
        <translation>Clear</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+374"/>
        <source>未连接</source>
        <translation>Offline</translation>
    </message>
    <message>
        <location line="-373"/>
        <source>软件设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>签名设备连接状态</source>
        <translation>Signing device connection</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>细笔</source>
        <translation>Thin pen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>中笔</source>
        <translation>Medium pen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>粗笔</source>
        <translation>Thick pen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>笔颜色</source>
        <translation>Pen colour</translation>
    </message>
    <message>
        <location line="+104"/>
        <source>设备已连接</source>
        <translation>The signing device is connected.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>设备未连接</source>
        <translation>The signing device is not connected.</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>PDF文件(*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <location line="+184"/>
        <source>已连接</source>
        <translation>Online</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>未找到PDF模板文件，请先指定！</source>
        <translation>The PDF form file was not found. Please choose it in the settings first.</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>已检测到签名屏，但当前用户无权访问它的设备节点。请安装 udev 规则，然后重新插拔签名屏：
sudo install -m 644 dist/udev/70-penvora-tablet.rules /etc/udev/rules.d/
sudo udevadm control --reload-rules
sudo udevadm trigger</source>
        <translation>A pen display is plugged in, but this user may not use its device nodes. Please install the udev rule, then unplug the pen display and plug it in again:
sudo install -m 644 dist/udev/70-penvora-tablet.rules /etc/udev/rules.d/
sudo udevadm control --reload-rules
sudo udevadm trigger</translation>
    </message>
    <message>
        <location line="+130"/>
        <source>签名完成，请保存文档！</source>
        <translation>Signing is finished. Please save the document.</translation>
    </message>
    <message>
        <location line="+209"/>
        <source>当前文档已存在签名，结果将不被保存，是否继续?</source>
        <translation>The document already has signatures that have not been saved. Continue anyway?</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+81"/>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <location line="-80"/>
        <location line="+81"/>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <location line="-74"/>
        <source>请先指定签名区域</source>
        <translation>Please add a signature mark first.</translation>
    </message>
    <message>
        <source>正在查找文档中的签名区…</source>
        <translation>Looking for the document's signature marks…</translation>
    </message>
    <message>
        <location line="+48"/>
        <source>没有签名结果被保存，请先签名！</source>
        <translation>There are no signatures to save. Please sign first.</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>保存文档失败，请检查保存目录是否可写！</source>
        <translation>The document could not be saved. Please check that the folder is writable.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>文档签章失败，签名文档未保存！请检查站点证书、证书密码、证据证书和时间戳服务器的设置。</source>
        <translation>The document could not be sealed, and the signed copy was not saved. Please check the station certificate, its password, the evidence certificate and the time-stamp server.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>文档已保存，是否立即查看?</source>
        <translation>The document has been saved. Show it now?</translation>
    </message>
    <message>
        <location line="+95"/>
        <source>没有签名区标记，请先添加签名区并调整位置</source>
        <translation>There are no marks. Please add marks and place them first.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>签名区模板已保存</source>
        <translation>The mark template has been saved.</translation>
    </message>
    <message>
        <source>此文档的认证签名不允许任何更改，不能再加盖数字签章，签名文档未保存！</source>
        <translation>The document is certified with no changes allowed, so it cannot be sealed; the signed copy was not saved.</translation>
    </message>
    <message>
        <source>未检测到签名设备，无法开始签名。</source>
        <translation>No signing device was found, so signing cannot start.</translation>
    </message>
    <message>
        <source>请连接签名屏；或在“软件设置”中选择“系统手写板”；没有设备时，可以用 --simulated-pen-display 启动程序，试用模拟签名屏。</source>
        <translation>Connect the pen display, or choose &quot;System tablet&quot; in the settings. Without any device, start the program with --simulated-pen-display to try a simulated pen display.</translation>
    </message>
    <message>
        <source>签名结果尚未保存，是否保存签名文档?</source>
        <translation>The signatures have not been saved. Save the signed document?</translation>
    </message>
    <message>
        <source>不保存，签名人的签名和指纹将丢失，需要重新签名。</source>
        <translation>If you don't save, the signer's signatures and fingerprints are lost and must be given again.</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don&apos;t Save</translation>
    </message>
    <message>
        <source>无法打开文件所在的文件夹：%1</source>
        <translation>The folder of the file could not be opened: %1</translation>
    </message>
    <message>
        <source>签名中：%1/%2</source>
        <translation>Signing: %1/%2</translation>
    </message>
    <message>
        <source>签名完成，请保存文档。</source>
        <translation>Signing is finished. Please save the document.</translation>
    </message>
    <message>
        <source>签名人已取消签名。</source>
        <translation>The signer cancelled signing.</translation>
    </message>
</context>
<context>
    <name>OperatorMessage</name>
    <message>
        <location filename="../config/OperatorMessage.cpp" line="+11"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ProgramStart</name>
    <message>
        <location filename="../app/ProgramStart.h" line="+17"/>
        <source> [模拟设备]</source>
        <translation> [simulated devices]</translation>
    </message>
</context>
<context>
    <name>STMarkArea</name>
    <message>
        <location filename="../viewer/STMarkArea.cpp" line="+30"/>
        <source>仅签名</source>
        <translation>Signature only</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>仅指纹</source>
        <translation>Fingerprint only</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>签名&amp;&amp;指纹</source>
        <translation>Signature &amp;&amp; fingerprint</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>删除签名区</source>
        <translation>Remove mark</translation>
    </message>
</context>
<context>
    <name>STQuickMenuPage</name>
    <message>
        <location filename="../app/STQuickMenuPage.ui" line="+9"/>
        <source>打开PDF文件</source>
        <translation>Open PDF file</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>从模板打开</source>
        <translation>Open the form</translation>
    </message>
    <message>
        <location filename="../app/STQuickMenuPage.cpp" line="+20"/>
        <source>打开PDF文件失败，请检查文件是否有效！</source>
        <translation>The PDF file could not be opened. Please check that it is a valid PDF file.</translation>
    </message>
</context>
<context>
    <name>SealPasswordDlg</name>
    <message>
        <location filename="../app/SealPasswordDlg.cpp" line="+22"/>
        <source>请输入站点证书“%1”的密码：</source>
        <translation>Password of the station certificate "%1":</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>密码错误，或证书不能用于签章，请重新输入！</source>
        <translation>Wrong password, or the certificate cannot seal documents. Please try again.</translation>
    </message>
</context>
<context>
    <name>SettingWindow</name>
    <message>
        <source>签章级别</source>
        <translation>Seal level</translation>
    </message>
    <message>
        <source>首次签章时认证文档</source>
        <translation>Certify the document with its first seal</translation>
    </message>
    <message>
        <source>认证后，除填写表单和签名外的任何更改都会被验证程序标出</source>
        <translation>Once certified, validators flag any change other than filling in forms and signing</translation>
    </message>
    <message>
        <source>B-B（签名）</source>
        <translation>B-B (signature)</translation>
    </message>
    <message>
        <source>B-T（加时间戳）</source>
        <translation>B-T (with a time stamp)</translation>
    </message>
    <message>
        <source>B-LT（加证书验证数据）</source>
        <translation>B-LT (with validation data)</translation>
    </message>
    <message>
        <source>B-LTA（加文档时间戳）</source>
        <translation>B-LTA (with a document time stamp)</translation>
    </message>
    <message>
        <source>B-T 及以上的签章级别需要时间戳服务器</source>
        <translation>Seal levels from B-T on need a time-stamp server.</translation>
    </message>
    <message>
        <location filename="../config/SettingWindow.ui" line="+7"/>
        <source>软件设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>签名设置</source>
        <translation>Marks</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>标签大小</source>
        <translation>Mark size</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>宽</source>
        <translation>W</translation>
    </message>
    <message>
        <location line="+12"/>
        <location line="+15"/>
        <source>像素</source>
        <translation>pixels</translation>
    </message>
    <message>
        <location line="-11"/>
        <source>高</source>
        <translation>H</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>默认类型</source>
        <translation>Default kind</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>仅签名</source>
        <translation>Sign</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>仅指纹</source>
        <translation>Finger</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>签名&amp;&amp;指纹</source>
        <translation>Both</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>签名设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>签名窗口屏幕</source>
        <translation>Signer screen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>使用系统手写板时，签名人窗口显示在此屏幕上</source>
        <translation>With a system pen tablet the signer's windows open on this screen</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>页面设置</source>
        <translation>Pages</translation>
    </message>
    <message>
        <location line="+3"/>
        <location line="+1"/>
        <source>编辑页面跟随用户签名页面滑动</source>
        <translation>Follow the signer's page</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>其它设置</source>
        <translation>Other</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>播放签名提示音</source>
        <translation>Prompt sound</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>指纹图像质量(30-99)</source>
        <translation>Quality (30-99)</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>默认60</source>
        <translation>Usual 60</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>PDF模板文件</source>
        <translation>PDF form</translation>
    </message>
    <message>
        <location line="+7"/>
        <location line="+11"/>
        <location line="+25"/>
        <location line="+24"/>
        <source>设置</source>
        <translation>Choose</translation>
    </message>
    <message>
        <location line="-56"/>
        <source>默认保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>下次启动程序时生效</source>
        <translation>Takes effect the next time the program starts</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>签章设置</source>
        <translation>Sealing</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>签章证书 (PKCS#12)</source>
        <translation>Certificate (.p12)</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>保存时加盖数字签章</source>
        <translation>Seal the saved copy digitally</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>时间戳服务器</source>
        <translation>Time-stamp server</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>例如 http://timestamp.example.com/</source>
        <translation>for example http://timestamp.example.com/</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>笔迹证据证书</source>
        <translation>Evidence certificate</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>证书（公钥），笔迹数据加密后才写入文件</source>
        <translation>Certificate (public key); pen data is written to files only encrypted to it</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>未设置证据证书时，笔迹数据（个人生物特征数据）只保留在内存中，不写入文件。</source>
        <translation>Without an evidence certificate the pen data (personal biometric data) stays in memory and is never written to a file.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <location filename="../config/SettingWindow.cpp" line="+34"/>
        <source>软件设置 Version:%1.%2.%3 Built on %4</source>
        <translation>Settings Version:%1.%2.%3 Built on %4</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>专用签名屏</source>
        <translation>Pen display</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>系统手写板</source>
        <translation>System pen tablet</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>跟随系统</source>
        <translation>System</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>主屏幕</source>
        <translation>Primary screen</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>%1（未连接）</source>
        <translation>%1 (not connected)</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>签章证书文件不存在或不是普通文件：
%1</source>
        <translation>The station certificate does not exist or is not a regular file:
%1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>加盖数字签章需要先设置签章证书</source>
        <translation>Sealing needs a station certificate. Please choose one first.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>时间戳服务器地址应为以 http:// 或 https:// 开头的网址</source>
        <translation>The time-stamp server must be an address starting with http:// or https://.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>证据证书文件不存在或不是普通文件：
%1</source>
        <translation>The evidence certificate does not exist or is not a regular file:
%1</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>配置已保存！</source>
        <translation>The settings have been saved.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>配置保存失败！</source>
        <translation>The settings could not be saved.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>打开PDF模板文件</source>
        <translation>Open PDF form file</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>选择签章证书</source>
        <translation>Choose the station certificate</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>PKCS#12 (*.p12 *.pfx);;所有文件 (*)</source>
        <translation>PKCS#12 (*.p12 *.pfx);;All files (*)</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>选择笔迹证据证书</source>
        <translation>Choose the evidence certificate</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>证书 (*.pem *.crt *.cer *.der);;所有文件 (*)</source>
        <translation>Certificates (*.pem *.crt *.cer *.der);;All files (*)</translation>
    </message>
    <message>
        <source>墨迹不透明</source>
        <translation>Opaque ink</translation>
    </message>
    <message>
        <source>签名与指纹同在一处时，保存的签名墨迹不透明（否则与指纹一样为75%）</source>
        <translation>Where a signature and a fingerprint share a mark, the saved ink is opaque (otherwise 75 %, like the fingerprint)</translation>
    </message>
    <message>
        <source>信任证书文件夹</source>
        <translation>Trusted certificates</translation>
    </message>
    <message>
        <source>核验签章时，除系统证书库外还信任此文件夹中的证书（PEM 或 DER）</source>
        <translation>Checking signatures also trusts the certificates in this folder (PEM or DER), besides the system&apos;s store</translation>
    </message>
    <message>
        <source>信任证书文件夹不存在：
%1</source>
        <translation>The folder of trusted certificates does not exist:
%1</translation>
    </message>
    <message>
        <source>选择信任证书文件夹</source>
        <translation>Choose the folder of trusted certificates</translation>
    </message>
</context>
<context>
    <name>SignedCopy</name>
    <message>
        <location filename="../app/SignedCopy.cpp" line="+56"/>
        <source>保存文件</source>
        <translation>Save file</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>PDF文件(*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
</context>
<context>
    <name>SigningRun</name>
    <message>
        <source>签名完成，请保存文档！</source>
        <translation>Signing is finished. Please save the document.</translation>
    </message>
</context>
<context>
    <name>SimulatedDisplayWindow</name>
    <message>
        <location filename="../app/SimulatedDisplayWindow.cpp" line="+113"/>
        <source>模拟签名屏

开始签名后，签名人的窗口显示在这里。
鼠标就是笔：按住左键书写，松开即抬笔。</source>
        <translation>Simulated pen display

When signing starts, the signer's windows appear here.
The mouse is the pen: hold the left button down to write, release it to lift the pen.</translation>
    </message>
</context>
<context>
    <name>TemplateEditDlg</name>
    <message>
        <location filename="../config/TemplateEditDlg.ui" line="+14"/>
        <location filename="../config/TemplateEditDlg.cpp" line="+55"/>
        <location line="+55"/>
        <source>编辑模板</source>
        <translation>Edit templates</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>模板列表</source>
        <translation>List</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>模板详情</source>
        <translation>Details</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>删除模板</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location filename="../config/TemplateEditDlg.cpp" line="-50"/>
        <source>导入模板</source>
        <translation>Apply template</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>确定删除该模板</source>
        <translation>Delete this template?</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>TemplateFile</name>
    <message>
        <location filename="../config/TemplateFile.cpp" line="+60"/>
        <source>请先指定模板名称</source>
        <translation>Please enter a template name first.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>模板名称不能包含“/”或“\”</source>
        <translation>A template name cannot contain "/" or "\".</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>模板名称不能包含控制字符</source>
        <translation>A template name cannot contain control characters.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>模板名称不能包含以下字符：&lt; &gt; : &quot; | ? *</source>
        <translation>A template name cannot contain any of these characters: &lt; &gt; : " | ? *</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>模板名称不能以“.”开头</source>
        <translation>A template name cannot start with ".".</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>模板名称不能包含“.xml”</source>
        <translation>A template name cannot contain ".xml".</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>“%1”是系统保留的设备名，不能用作模板名称</source>
        <translation>"%1" is a name the system reserves for devices and cannot name a template.</translation>
    </message>
    <message>
        <location line="+115"/>
        <source>签名</source>
        <translation>signature</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>指纹</source>
        <translation>fingerprint</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>第%1页 位置(%2,%3) 尺寸(%4,%5) 类型(%6)
</source>
        <translation>Page %1 position (%2,%3) size (%4,%5) kind (%6)
</translation>
    </message>
</context>
<context>
    <name>TemplateSaveDlg</name>
    <message>
        <location filename="../config/TemplateSaveDlg.ui" line="+14"/>
        <source>保存签名区模板</source>
        <translation>Save mark template</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>指定模板名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>模板详情</source>
        <translation>Details</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>共0项</source>
        <translation>Marks: 0</translation>
    </message>
    <message>
        <location filename="../config/TemplateSaveDlg.cpp" line="+25"/>
        <source>共%1项</source>
        <translation>Marks: %1</translation>
    </message>
</context>
</TS>
